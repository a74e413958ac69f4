// The port list: its fixed order, the preferred-first work list, and where names come from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "serial/port_list.hpp"

namespace {

using brevanta::serial::list_serial_ports;
using brevanta::serial::list_serial_ports_ordered;
using brevanta::serial::PortEnumerator;
using brevanta::serial::PortGroup;
using Names = std::vector<std::string>;

// Takes an optional so that a test can tell a failed enumeration (`nullopt`) from a system that
// has no ports (an empty list).
class FixedPorts final : public PortEnumerator {
public:
    explicit FixedPorts(std::optional<Names> names) : names_(std::move(names)) {}
    std::optional<Names> enumerate() override { return names_; }

private:
    std::optional<Names> names_;
};

class PortListTest : public ::testing::Test {
protected:
    // The enumerator is set for the whole process, so TearDown has to put the system's own back by
    // passing null.
    void use_ports(std::optional<Names> names) { brevanta::serial::set_port_enumerator(std::make_shared<FixedPorts>(std::move(names))); }
    void TearDown() override { brevanta::serial::set_port_enumerator(nullptr); }
};

TEST_F(PortListTest, PlainNamesComeFirstThenShorterThenByteOrder) {
    // Length decides before byte order, so COM3 comes ahead of COM10, which plain byte order would
    // reverse. The repeated COM1 must stay: this list does not remove duplicates.
    use_ports(Names{"COM10", "usbserial-1410", "COM3", "UsbSerial-2", "COM1", "COM2", "COM1"});
    EXPECT_EQ(list_serial_ports(), (Names{"COM1", "COM1", "COM2", "COM3", "COM10", "UsbSerial-2", "usbserial-1410"}));
}

TEST_F(PortListTest, PreferredPortsComeFirstInTheirOrder) {
    use_ports(Names{"COM3", "COM5", "COM7", "COM10"});
    struct Case {
        Names preferred;
        std::vector<PortGroup> expected;
    };
    // In the second row COM3 is named twice and its last mention counts, so COM7 leads. COM99 is
    // not listed and "com3" differs in case, so neither changes the order.
    const Case cases[] = {
        {{"COM7", "COM3"}, {{"COM7"}, {"COM3"}, {"COM5"}, {"COM10"}}},
        {{"COM3", "COM7", "COM3"}, {{"COM7"}, {"COM3"}, {"COM5"}, {"COM10"}}},
        {{"COM99"}, {{"COM3"}, {"COM5"}, {"COM7"}, {"COM10"}}},
        {{"com3"}, {{"COM3"}, {"COM5"}, {"COM7"}, {"COM10"}}},
        {{}, {{"COM3"}, {"COM5"}, {"COM7"}, {"COM10"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(list_serial_ports_ordered(c.preferred), c.expected);
}

TEST_F(PortListTest, AFailedEnumerationListsNothing) {
    use_ports(std::nullopt);
    EXPECT_TRUE(list_serial_ports().empty());
    // A preferred name is only moved within the listing and not added to it, so COM1 does not
    // appear when the enumeration fails.
    EXPECT_TRUE(list_serial_ports_ordered({"COM1"}).empty());
}

TEST_F(PortListTest, TheSystemListIncludesTheExtraPortsOfTheEnvironmentThatExist) {
    brevanta::serial::set_port_enumerator(nullptr);
    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("zelvoft-ports-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto plugged = (folder / "ttyA").string();
    const auto unplugged = (folder / "ttyB").string();
    // An ordinary file is enough here, since the extra names are only expected to exist.
    // `unplugged` is deliberately not created.
    std::ofstream(plugged).put('\n');
    // The double colon puts an empty entry between the two paths, which must not turn into a port
    // with an empty name.
    setenv("ZELVOFT_EXTRA_SERIAL_PORTS", (plugged + "::" + unplugged).c_str(), 1);
    const auto ports = list_serial_ports();
    // The variable and the folder are removed before the checks. The listing has already been
    // taken, and a failed check then leaves nothing behind for other tests.
    unsetenv("ZELVOFT_EXTRA_SERIAL_PORTS");
    std::filesystem::remove_all(folder);
    EXPECT_EQ(std::count(ports.begin(), ports.end(), plugged), 1);
    EXPECT_EQ(std::count(ports.begin(), ports.end(), unplugged), 0);
    EXPECT_EQ(std::count(ports.begin(), ports.end(), ""), 0);
}

}  // namespace
