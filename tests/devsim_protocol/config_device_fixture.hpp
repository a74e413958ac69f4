#pragma once
// The simulator as a configuration-protocol device on its pseudo-terminal, as the tests of its
// answers and faults drive it: frames written out byte by byte, answers read back as raw bytes
// and compared whole, so that a frame too many, too few or out of place shows.
#include "support/devsim_client.hpp"
#include "support/fd_io.hpp"
#include "support/open_port.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvoft::test {

inline constexpr auto generous = std::chrono::seconds(10);

inline Bytes hex(std::string_view text) {
    Bytes bytes;
    for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(text.substr(at, 2)), nullptr, 16)));
    }
    return bytes;
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline bool ends_with(const Bytes& bytes, const Bytes& tail) {
    return bytes.size() >= tail.size() && std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

// Requests and answers used throughout.
inline const Bytes wake = hex("CEDE02000002ECED");
inline const Bytes woken = hex("CEDE01000001ECED");
inline const Bytes read_type = hex("CEDE02030001ECED");
inline const Bytes type_sht3x = hex("CEDE030102ECED");
inline const Bytes read_sensor_data = hex("CEDE02540056ECED");
inline const Bytes set_sf_10 = hex("CEDE1C0A16ECED");
inline const Bytes sf_set = hex("CEDE011C001DECED");
// SF 10 and NbTrials 14 in one Batch frame.
inline const Bytes set_sf_and_trials = hex("CEDEFF041C0A1D0EFEECED");
inline const Bytes trials_set = hex("CEDE011D001CECED");
// DevEui and AppEui in one Batch frame.
inline const Bytes read_euis = hex("CEDEFF06021100021200FAECED");

// A fault command the device must refuse whole, and the end of the error it names.
struct Refusal {
    const char* command;
    const char* error;
};

// A fault, the requests written under it and every byte the device must send in answer.
struct FaultCase {
    const char* name;
    Json fault;
    std::vector<Bytes> requests;
    Bytes answers;
    // Members the state dump must show afterwards; of "values" only the keys listed.
    Json state = Json::object();
    // Members of the faults still to come once the answers are in, before they are cleared.
    Json faults_left = Json::object();
};

class ConfigDevice : public ::testing::Test {
protected:
    DevsimClient device{ZELVOFT_DEVSIM_PATH};
    OpenPort port{device.port()};

    void SetUp() override { device.config_load("sht3x"); }

    // Everything the device sends in answer to `requests`. A wake goes last and its answer
    // marks the end, so an answer that should not come is caught without waiting for it.
    Bytes answers_to(const std::vector<Bytes>& requests) {
        for (const auto& request : requests) write_all(port.fd(), request);
        write_all(port.fd(), wake);
        Bytes got = read_until(port.fd(), [](const Bytes& bytes) { return ends_with(bytes, woken); }, generous);
        EXPECT_TRUE(ends_with(got, woken)) << "no answer to the closing wake";
        if (ends_with(got, woken)) got.resize(got.size() - woken.size());
        return got;
    }

    Bytes read_bytes(std::size_t count) {
        return read_until(port.fd(), [count](const Bytes& bytes) { return bytes.size() >= count; }, generous);
    }

    // Each command is refused with its error, and the faults in force stay as they were.
    void check_refused_whole(std::initializer_list<Refusal> refusals) {
        const Json before = device.config_state()["faults"];
        for (const auto& [command, error] : refusals) {
            SCOPED_TRACE(command);
            try {
                device.config_fault(Json::parse(command));
                ADD_FAILURE() << "accepted";
            } catch (const std::runtime_error& refused) {
                EXPECT_TRUE(std::string_view(refused.what()).ends_with(std::string(": ") + error)) << refused.what();
            }
            EXPECT_EQ(device.config_state()["faults"], before);
        }
    }

    // A fresh device under the case's fault answers its requests with exactly its bytes.
    void check_fault_case(const FaultCase& fault_case) {
        SCOPED_TRACE(fault_case.name);
        device.config_load("sht3x");
        device.config_fault(fault_case.fault);
        for (const auto& request : fault_case.requests) write_all(port.fd(), request);
        const auto& answers = fault_case.answers;
        Bytes got = read_until(port.fd(), [&](const Bytes& bytes) { return bytes.size() >= answers.size(); }, generous);
        const Json faults = device.config_state()["faults"];
        for (const auto& [member, value] : fault_case.faults_left.items()) EXPECT_EQ(faults[member], value) << member;
        // The closing wake is answered by a well-behaved device again, so anything beyond the
        // expected answers shows up before its answer.
        device.config_fault({{"clear", true}});
        const Bytes rest = answers_to({});
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got, answers);
        const Json state = device.config_state();
        for (const auto& [member, value] : fault_case.state.items()) {
            if (member != "values") {
                EXPECT_EQ(state[member], value) << member;
                continue;
            }
            for (const auto& [key, held] : value.items()) EXPECT_EQ(state["values"][key], held) << key;
        }
    }
};

}  // namespace zelvoft::test
