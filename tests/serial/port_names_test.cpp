// Port names: what the user typed or the system listed, as a canonical name and as a path.
#include <gtest/gtest.h>

#include "serial/port_names.hpp"

namespace {

using brevanta::serial::normalize_port_name;
using brevanta::serial::serial_os_path;

// Shared by both tables below; `given` is also printed when a row fails, to show which one it was.
struct NameCase {
    const char* given;
    const char* expected;
};

TEST(NormalizePortName, FollowsTheNameRules) {
    // Only COM followed by digits to the end counts as such a name: it is upper-cased, and a
    // device prefix or a description around it is dropped. "COM3A" and the prefixed "com3x" do not
    // qualify and keep their form. Trimming covers Unicode spaces such as U+3000 and U+00A0, and
    // leading zeros stay.
    const NameCase cases[] = {
        {" com3 ", "COM3"},
        {"\\\\.\\com12", "COM12"},
        {"USB-SERIAL CH340 (COM5)", "COM5"},
        {"Prolific USB-to-Serial Comm Port (COM10)", "COM10"},
        {"XCOM3", "XCOM3"},
        {"COM3A", "COM3A"},
        {"\\\\.\\COM3X", "\\\\.\\COM3X"},
        {"\\\\.\\com3x", "\\\\.\\com3x"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {" /dev/pts/COM3 ", "/dev/pts/COM3"},
        {"com", "com"},
        {"COM", "COM"},
        {"   ", ""},
        {"\u3000COM7\u00a0", "COM7"},
        {"com007", "COM007"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_port_name(c.given), c.expected) << c.given;
}

TEST(SerialOsPath, PrefixesComNamesFromTenOn) {
    // The number decides, not its length: COM0010 counts as ten and gets the prefix with its zeros
    // kept. 65535 is the last number accepted, so COM65536 passes unchanged. The input is
    // normalized first, as " com12" shows, and an existing prefix is not doubled.
    const NameCase cases[] = {
        {"COM3", "COM3"},
        {"COM9", "COM9"},
        {"COM10", "\\\\.\\COM10"},
        {" com12", "\\\\.\\COM12"},
        {"\\\\.\\COM12", "\\\\.\\COM12"},
        {"COM0010", "\\\\.\\COM0010"},
        {"COM65535", "\\\\.\\COM65535"},
        {"COM65536", "COM65536"},
        {"COM-5", "COM-5"},
        {"/dev/ttyACM0", "/dev/ttyACM0"},
    };
    for (const auto& c : cases) EXPECT_EQ(serial_os_path(c.given), c.expected) << c.given;
}

}  // namespace
