// The simulator as a point-to-point radio DTU, driven on its pseudo-terminal with AT command
// lines: it must answer local commands and radio transactions line by line as the DTU does,
// and misbehave exactly as asked.
#include "support/devsim_client.hpp"
#include "support/fd_io.hpp"
#include "support/open_port.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zelvoft::test {
namespace {

// An upper limit for a read, not a wait: reading ends as soon as the expected last line is there.
constexpr auto generous = std::chrono::seconds(10);

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Gives each test a fresh simulator with three slaves: node 2 with default data, node 5 with its
// own data and node 7 busy. The port is declared after the device because it opens the path the
// device reports, and it is closed first for the same reason.
class AtDevice : public ::testing::Test {
protected:
    DevsimClient device{ZELVOFT_DEVSIM_PATH};
    OpenPort port{device.port()};

    void SetUp() override {
        device.command({{"op", "at_config"},
                        {"radio_ms", 1},
                        {"slaves", Json::array({{{"node", 2}}, {{"node", 5}, {"data_hex", "aabb"}}, {{"node", 7}, {"busy", true}}})}});
    }

    // Everything the device answers to `command` up to and including the line `last`.
    std::string answer_to(const std::string& command, const std::string& last) {
        const std::string line = command + "\r\n";
        write_all(port.fd(), std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
        // Reading stops once everything received so far ends with `last`, so `last` must be the
        // final line expected. Returning the whole text lets a test catch extra or misordered
        // lines before it.
        const auto got = read_until(port.fd(), [&](const Bytes& bytes) { return text_of(bytes).ends_with(last + "\r\n"); }, generous);
        return text_of(got);
    }
};

TEST_F(AtDevice, AnswersLocalCommandsAsAMasterOfModelVorkDtu) {
    EXPECT_EQ(answer_to("AT", "OK"), "OK\r\n");
    EXPECT_EQ(answer_to("AT+INFO?", "OK"), "+INFO=MASTER,VORK-DTU,1.0.3,1\r\nOK\r\n");
    EXPECT_EQ(answer_to("AT+GROUP?", "OK"), "+GROUP=10\r\nOK\r\n");
    EXPECT_EQ(answer_to("AT+BOGUS?", "ERROR:SYNTAX"), "ERROR:SYNTAX\r\n");
}

// Node n is bit n - 1 of the mask, so nodes 2, 5 and 7 appear as 0002, 0010 and 0040. Mask 0012 is
// 0010 + 0002 and reaches nodes 5 and 2. The first transaction of a new simulator is 2A and the
// next 2B.
TEST_F(AtDevice, AScanIsAnsweredByEachSlaveInTheMaskBusySlavesWithBusy) {
    EXPECT_EQ(answer_to("AT+GET=FFFF,INFO", "+DONE=2A"),
              "+GET=2A\r\n+TX=2A,OK\r\n+CONFIG=0002,2A,INFO,OK,SLAVE,2,10,3\r\n+CONFIG=0010,2A,INFO,OK,SLAVE,5,10,3\r\n"
              "+CONFIG=0040,2A,INFO,BUSY\r\n+DONE=2A\r\n");
    EXPECT_EQ(answer_to("AT+SEND=0012,0103", "+DONE=2B"),
              "+SEND=2B\r\n+TX=2B,OK\r\n+DATA=0002,2B,0103020001\r\n+DATA=0010,2B,AABB\r\n+DONE=2B\r\n");
}

TEST_F(AtDevice, InjectedRadioErrorMissingDoneBadAndSplitLinesAndRestart) {
    // The failed transmission still uses up number 2A and ends with its done line. The count of 1
    // covers one transaction, so the next send, 2B, goes out normally.
    device.command({{"op", "at_fault"}, {"tx_errors", 1}, {"tx_error", "RADIO_TIMEOUT"}});
    EXPECT_EQ(answer_to("AT+SEND=0002,01", "+DONE=2A"), "+SEND=2A\r\n+TX=2A,ERROR,RADIO_TIMEOUT\r\n+DONE=2A\r\n");
    device.command({{"op", "at_fault"}, {"missing_done", 1}});
    // Waits for the data line, since the done line is the one held back and waiting for it would
    // run into the time limit.
    EXPECT_EQ(answer_to("AT+SEND=0002,01", "+DATA=0002,2B,0103020001"), "+SEND=2B\r\n+TX=2B,OK\r\n+DATA=0002,2B,0103020001\r\n");
    device.command({{"op", "at_fault"}, {"bad_lines", 1}, {"split_lines", true}});
    EXPECT_EQ(answer_to("AT", "OK"), "+BROKEN\n+LINE\r\nOK\r\n");
    device.command({{"op", "at_ready"}});
    // Nothing reads the port after the restart, so the ready line is still waiting and arrives
    // ahead of the answer to AT.
    EXPECT_EQ(answer_to("AT", "OK"), "+READY=MASTER,VORK-DTU,1.0.3,1\r\nOK\r\n");
    // Just the two AT+SEND commands count; plain AT lines do not, and the simulated restart leaves
    // the count alone.
    EXPECT_EQ(device.command({{"op", "at_state"}})["transactions"], 2);
}

TEST_F(AtDevice, ProbeBytesBeforeACommandAreNotPartOfIt) {
    // The command is a separate string because "A" is a hex digit: written straight after \xED it
    // would be read as part of that escape.
    const std::string noisy = std::string("\xCE\xDE\x02\x09\x0B\xEC\xED", 7) + "AT\r\n";
    write_all(port.fd(), std::span(reinterpret_cast<const std::uint8_t*>(noisy.data()), noisy.size()));
    const auto got = read_until(port.fd(), [](const Bytes& bytes) { return text_of(bytes).ends_with("OK\r\n"); }, generous);
    EXPECT_EQ(text_of(got), "OK\r\n");
}

TEST_F(AtDevice, RefusesABadConfiguration) {
    EXPECT_THROW(device.command({{"op", "at_config"}, {"role", "BOSS"}}), std::runtime_error);
    // The mask has 16 bits, FFFF, so node 17 would have no bit of its own.
    EXPECT_THROW(device.command({{"op", "at_config"}, {"slaves", Json::array({{{"node", 17}}})}}), std::runtime_error);
}

}  // namespace
}  // namespace zelvoft::test
