// The Modbus TCP server over loopback: its start and stop with their texts, raw frames for the
// edge cases, and independent masters (libmodbus, pymodbus, mbpoll) reading and writing it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "support/log_capture.hpp"
#include "toolbox_support.hpp"
#include "tools/modbus_tcp/tcp_server.hpp"

namespace zelvoft::modbus_tcp {
namespace {

using test::Answer;
using test::Bytes;
using test::hex_bytes;
using test::LoopbackSocket;
using namespace std::chrono_literals;

// A server started through the command on a port the system picks, stopped again at the end.
class TcpServerTest : public ::testing::Test {
protected:
    // Counts the server's update events. The counter is atomic because the server runs on the
    // runtime's executor while the test thread reads it.
    void SetUp() override {
        subscription_ = fixture_.app().events().subscribe([this](const std::string& name, const Json&) {
            if (name == "modbus-server-update") ++events_;
        });
    }
    void TearDown() override {
        // The result is ignored because a test may have stopped the server already or never
        // started one.
        stop_modbus_server();
        fixture_.app().events().unsubscribe(subscription_);
    }

    // Starts the server directly rather than through the command, so that a test can pass its own
    // limits. Waiting on the future means the start has finished when this returns. Port 0 lets
    // the system choose, and the real port is asked for afterwards; it is 0 if no server runs.
    std::uint16_t start(TcpServerLimits limits = {}) {
        auto started = boost::asio::co_spawn(fixture_.app().runtime().executor(), start_modbus_server(fixture_.app(), 0, limits),
                                             boost::asio::use_future)
                           .get();
        // The error is read only when the check fails, since the streamed part is not evaluated on
        // success.
        EXPECT_TRUE(started) << started.error();
        return modbus_tcp_server_port().value_or(0);
    }

    // Declared before the application fixture, so the capture is in place while the application is
    // built and until it is destroyed.
    test::LogCapture log_;
    test::AppFixture fixture_;
    std::atomic<int> events_ = 0;
    EventBus::Subscription subscription_ = 0;
};

TEST_F(TcpServerTest, StartingTwiceAndStoppingTwiceAnswerTheirTexts) {
    EXPECT_EQ(fixture_.invoke("start_modbus_server", Json{{"port", 0}}).value, nullptr);
    const Answer again = fixture_.invoke("start_modbus_server", Json{{"port", 0}});
    EXPECT_FALSE(again.resolved);
    EXPECT_EQ(again.value, "Server is already running");
    EXPECT_EQ(fixture_.invoke("stop_modbus_server").value, nullptr);
    const Answer stopped = fixture_.invoke("stop_modbus_server");
    EXPECT_FALSE(stopped.resolved);
    EXPECT_EQ(stopped.value, "Server is not running");
    // The log line names the requested port, 0, not the one the system picked.
    EXPECT_TRUE(log_.has_line_ending("[INFO][app_lib::tools::modbus_tcp] Starting Modbus TCP server on 0.0.0.0:0"));
    // 70000 does not fit 16 bits, so the argument is rejected before any server is started.
    const auto rejected = fixture_.invoke("start_modbus_server", Json{{"port", 70000}});
    EXPECT_EQ(rejected.value, "invalid args `port` for command `start_modbus_server`: invalid value: integer `70000`, expected u16");
}

TEST_F(TcpServerTest, ABusyPortIsReportedByTheStartAndLeavesTheSlotEmpty) {
    const test::LoopbackListener other_program;
    const Answer answer = fixture_.invoke("start_modbus_server", Json{{"port", other_program.port()}});
    EXPECT_FALSE(answer.resolved);
    const auto text = fmt::format("Failed to bind to 0.0.0.0:{}: Address already in use (os error 98)", other_program.port());
    EXPECT_EQ(answer.value, text);
    EXPECT_TRUE(log_.has_line_ending("[ERROR][app_lib::tools::modbus_tcp] " + text));
    // A failed start must not count as a running server: there is nothing to stop, and the next
    // start on another port succeeds.
    EXPECT_EQ(fixture_.invoke("stop_modbus_server").value, "Server is not running");
    EXPECT_EQ(fixture_.invoke("start_modbus_server", Json{{"port", 0}}).value, nullptr);
}

TEST_F(TcpServerTest, AStopAndAStartOnTheSamePortFollowEachOtherAtOnce) {
    const auto port = start();
    // Each start comes straight after the stop with no pause, so it succeeds only if the old
    // listener has already let go of the port. Five rounds make a leftover more likely to show.
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(fixture_.invoke("stop_modbus_server").value, nullptr);
        ASSERT_EQ(fixture_.invoke("start_modbus_server", Json{{"port", port}}).value, nullptr) << round;
    }
    EXPECT_TRUE(LoopbackSocket(port).connected());
}

TEST_F(TcpServerTest, AnswersCarryTheRequestsTransactionAndUnitWhateverTheUnit) {
    LoopbackSocket master(start());
    // Transaction 1234, protocol 0, length 6, unit 0, then function 06 writing 002A to register
    // 000A. A single write is answered by its own echo, so both frames are equal.
    master.send(hex_bytes("12 34 00 00 00 06 00 06 00 0A 00 2A"));
    EXPECT_EQ(master.receive(12), hex_bytes("12 34 00 00 00 06 00 06 00 0A 00 2A"));
    // Unit FF reads the value that unit 00 wrote: the unit is copied into the answer but does not
    // select a store.
    master.send(hex_bytes("AB CD 00 00 00 06 FF 03 00 0A 00 01"));
    EXPECT_EQ(master.receive(11), hex_bytes("AB CD 00 00 00 05 FF 03 02 00 2A"));
    // Read without waiting, so this relies on each event being emitted before its answer reaches
    // the master.
    EXPECT_EQ(events_.load(), 2);
}

TEST_F(TcpServerTest, UnservedFunctionsGetIllegalFunctionAndTheConnectionStaysOpen) {
    LoopbackSocket master(start());
    for (const auto* request : {"00 01 00 00 00 05 01 2B 0E 01 00", "00 02 00 00 00 02 01 11", "00 03 00 00 00 08 01 16 00 04 00 F2 00 25"}) {
        master.send(hex_bytes(request));
        // An exception frame has 9 bytes: the 7-byte header with the unit, the function and the
        // code.
        const auto answer = master.receive(9);
        ASSERT_EQ(answer.size(), 9u) << request;
        // The function follows the header, at index 7, and comes back with its high bit set: 2B
        // becomes AB.
        EXPECT_EQ(answer[7], hex_bytes(request)[7] | 0x80);
        EXPECT_EQ(answer[8], 0x01);
    }
    EXPECT_EQ(events_.load(), 0);
    // Sent on the same connection after three refusals. Quantity 0 is answered with a byte count
    // of 0 and no data.
    master.send(hex_bytes("00 04 00 00 00 06 01 03 00 00 00 00"));
    EXPECT_EQ(master.receive(9), hex_bytes("00 04 00 00 00 03 01 03 00"));
}

TEST_F(TcpServerTest, ReadsLargerThanOneAnswerGetIllegalDataValueAndQuantityZeroAnswersEmpty) {
    LoopbackSocket master(start());
    // 7E is 126 registers, one above the limit; 07D1 in the next request is 2001 coils, again one
    // above.
    master.send(hex_bytes("00 01 00 00 00 06 01 03 00 00 00 7E"));
    EXPECT_EQ(master.receive(9), hex_bytes("00 01 00 00 00 03 01 83 03"));
    master.send(hex_bytes("00 02 00 00 00 06 01 01 00 00 07 D1"));
    EXPECT_EQ(master.receive(9), hex_bytes("00 02 00 00 00 03 01 81 03"));
    master.send(hex_bytes("00 03 00 00 00 06 01 02 00 00 00 00"));
    EXPECT_EQ(master.receive(9), hex_bytes("00 03 00 00 00 03 01 02 00"));
    // Just the quantity 0 read was served; the two refused reads emit no event.
    EXPECT_EQ(events_.load(), 1);
}

TEST_F(TcpServerTest, RequestsSentInOneBurstAreAnsweredInOrder) {
    LoopbackSocket master(start());
    Bytes burst;
    for (int i = 0; i < 200; ++i) {
        // The counter serves as transaction and as value. Since a single write is echoed, the
        // expected answer is the burst itself, and any swapped, lost or merged answer shows as a
        // difference.
        const auto request = hex_bytes(fmt::format("{:04X} 0000 0006 01 06 0800 {:04X}", i, i));
        burst.insert(burst.end(), request.begin(), request.end());
    }
    // All 200 frames, 2400 bytes, go out before the first answer is read, so the server has to
    // split the stream by the length fields.
    master.send(burst);
    EXPECT_EQ(master.receive(burst.size()), burst);
    EXPECT_EQ(events_.load(), 200);
}

TEST_F(TcpServerTest, ReadsAndWritesWrapAt65535) {
    LoopbackSocket master(start());
    // Length 0B counts the unit, function, address, quantity, byte count and 4 data bytes:
    // 1+1+2+2+1+4 = 11. The values go to FFFF and 0000.
    master.send(hex_bytes("00 01 00 00 00 0B 01 10 FF FF 00 02 04 00 07 00 08"));
    EXPECT_EQ(master.receive(12), hex_bytes("00 01 00 00 00 06 01 10 FF FF 00 02"));
    master.send(hex_bytes("00 02 00 00 00 06 01 03 FF FF 00 02"));
    EXPECT_EQ(master.receive(13), hex_bytes("00 02 00 00 00 07 01 03 04 00 07 00 08"));
}

TEST_F(TcpServerTest, DecodingFaultsEndTheirConnectionOnlyAndAreLogged) {
    const auto port = start();
    // Each frame breaks one rule: protocol 1 instead of 0; length 0; coil value 1234 hex, which is
    // 4660 and neither on nor off; a function with the exception bit set; and a length of 4 that
    // ends the request before its quantity.
    const struct {
        const char* frame;
        const char* fault;
    } cases[] = {
        {"00 01 00 01 00 06 01 03 00 00 00 01", "Invalid protocol identifier: expected = 0, actual = 1"},
        {"00 01 00 00 00 00 01", "Invalid data length: 0"},
        {"00 01 00 00 00 06 01 05 00 01 12 34", "Invalid coil value: 4660"},
        {"00 01 00 00 00 03 01 83 00", "Invalid function code: 0x83"},
        {"00 01 00 00 00 04 01 03 00 01", "failed to fill whole buffer"},
    };
    // Connected before the faulty masters and used after them, to show that their faults do not
    // touch other connections.
    LoopbackSocket bystander(port);
    for (const auto& c : cases) {
        LoopbackSocket master(port);
        master.send(hex_bytes(c.frame));
        EXPECT_TRUE(master.closed_by_peer()) << c.frame;
        EXPECT_TRUE(log_.has_line_ending(std::string("[ERROR][app_lib::tools::modbus_tcp] Modbus process error: ") + c.fault));
    }
    bystander.send(hex_bytes("00 09 00 00 00 06 01 01 00 00 00 01"));
    EXPECT_EQ(bystander.receive(10), hex_bytes("00 09 00 00 00 04 01 01 01 00"));
}

TEST_F(TcpServerTest, TwoMastersShareTheStoreAndConnectionsOutliveAStop) {
    const auto port = start();
    LoopbackSocket first(port);
    LoopbackSocket second(port);
    first.send(hex_bytes("00 01 00 00 00 06 01 06 01 00 BE EF"));
    // Waiting for the answer ensures the write is in the store before the server stops and the
    // second master reads.
    EXPECT_EQ(first.receive(12).size(), 12u);
    ASSERT_EQ(fixture_.invoke("stop_modbus_server").value, nullptr);
    // This connection was opened before the stop and is still served, reading what the other one
    // wrote.
    second.send(hex_bytes("00 02 00 00 00 06 01 03 01 00 00 01"));
    EXPECT_EQ(second.receive(11), hex_bytes("00 02 00 00 00 05 01 03 02 BE EF"));
    // The listener is gone; a new connection is refused.
    for (int tries = 0; tries < 100 && LoopbackSocket(port).connected(); ++tries) std::this_thread::sleep_for(10ms);
    // The loop before this has given the refusal up to 100 tries, 10 ms apart, to set in.
    EXPECT_FALSE(LoopbackSocket(port).connected());
    EXPECT_TRUE(log_.has_line_ending("[INFO][app_lib::tools::modbus_tcp] Modbus server stopping..."));
}

TEST_F(TcpServerTest, AtTheBoundTheConnectionIdleLongestIsClosedToServeTheNewOne) {
    // Allows two connections, so the third has to displace one.
    const auto port = start(TcpServerLimits{2});
    LoopbackSocket idle(port);
    LoopbackSocket busy(port);
    // Puts a clear gap between the last activity of the two: the request that follows makes one
    // recent while the other has done nothing since it connected.
    std::this_thread::sleep_for(20ms);
    busy.send(hex_bytes("00 01 00 00 00 06 01 03 00 00 00 01"));
    ASSERT_EQ(busy.receive(11).size(), 11u);
    LoopbackSocket newcomer(port);
    newcomer.send(hex_bytes("00 02 00 00 00 06 01 03 00 00 00 01"));
    EXPECT_EQ(newcomer.receive(11).size(), 11u);
    EXPECT_TRUE(idle.closed_by_peer());
    // The connection that was active must have kept its place and still be answered.
    busy.send(hex_bytes("00 03 00 00 00 06 01 03 00 00 00 01"));
    EXPECT_EQ(busy.receive(11).size(), 11u);
    bool logged = false;
    // Searches for the start of the message because the peer's port after the colon differs from
    // run to run.
    for (const auto& line : log_.lines()) logged |= line.find("[WARN][app_lib::tools::modbus_tcp] Closed the connection from 127.0.0.1:") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(TcpServerTest, SixtyFourIdleConnectionsDoNotLockAMasterOut) {
    const auto port = start();
    std::vector<std::unique_ptr<LoopbackSocket>> idle;
    // The sockets are kept in the vector, so they stay open and silent while the real master
    // connects.
    for (int i = 0; i < 64; ++i) idle.push_back(std::make_unique<LoopbackSocket>(port));
    // Gives the server time to take in the idle connections before the master arrives.
    std::this_thread::sleep_for(50ms);
    test::PeerProgram master({"/usr/bin/mbpoll", "-m", "tcp", "-p", std::to_string(port), "-1", "127.0.0.1"});
    std::string output;
    for (const auto& line : master.read_all_lines()) output += line + "\n";
    // mbpoll prints a line like this for a value it has read, so its presence means the master was
    // served, not just connected.
    EXPECT_NE(output.find("[1]: \t"), std::string::npos) << output;
}

TEST_F(TcpServerTest, AConnectLoopAtTheBoundLogsAFewSummaryLinesNotOnePerConnection) {
    const auto port = start(TcpServerLimits{2});
    std::vector<std::unique_ptr<LoopbackSocket>> masters;
    // The masters stay open on their side, so with two places every connection from the third on
    // makes the server close an older one: 298 closings in all.
    for (int i = 0; i < 300; ++i) {
        masters.push_back(std::make_unique<LoopbackSocket>(port));
        masters.back()->send(hex_bytes("00 01 00 00 00 06 01 03 00 00 00 01"));
        ASSERT_EQ(masters.back()->receive(11).size(), 11u) << i;
    }
    std::size_t connection_lines = 0;
    // Leaves out the first letter to match the word with either capital or small initial.
    for (const auto& line : log_.lines()) connection_lines += line.find("[app_lib::tools::modbus_tcp]") != std::string::npos &&
                                                              line.find("onnection") != std::string::npos;
    EXPECT_LE(connection_lines, 5u);
}

TEST_F(TcpServerTest, ListensOnIpv4Only) {
    const auto port = start();
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) GTEST_SKIP() << "no IPv6 on this machine";
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    // The same port on the IPv6 loopback must refuse. A dual-stack listener would accept here.
    EXPECT_NE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST_F(TcpServerTest, LibmodbusMasterReadsAndWritesEveryTable) {
    const auto port = start();
    // Masters can only read these two tables, so their values are set through the command.
    fixture_.invoke("set_modbus_server_data", Json{{"regType", "InputRegister"}, {"address", 300}, {"value", 777}});
    fixture_.invoke("set_modbus_server_data", Json{{"regType", "DiscreteInput"}, {"address", 301}, {"value", 1}});
    // The nine coils from 210 need two data bytes, which tests the packing past the first byte.
    // The unit steps print nothing, so 14 steps give 12 lines. The last pair wraps from 65535 to 0
    // under unit 0.
    test::PeerProgram master({test::libmodbus_client_path(), "tcp", "127.0.0.1", std::to_string(port), "unit:9",
                              "wr:200:1,2,65535", "rr:200:3", "w1r:203:4", "rr:203:1", "wc:210:1,0,1,1,0,0,0,0,1",
                              "rc:210:9", "w1c:219:1", "rc:219:1", "ri:300:2", "rd:300:3", "unit:0", "wr:65535:5,6", "rr:65535:2"});
    EXPECT_EQ(master.read_all_lines(), (std::vector<std::string>{
                                           "wr:200:1,2,65535 ok",
                                           "rr:200:3 ok 1 2 65535",
                                           "w1r:203:4 ok",
                                           "rr:203:1 ok 4",
                                           "wc:210:1,0,1,1,0,0,0,0,1 ok",
                                           "rc:210:9 ok 1 0 1 1 0 0 0 0 1",
                                           "w1c:219:1 ok",
                                           "rc:219:1 ok 1",
                                           "ri:300:2 ok 777 0",
                                           "rd:300:3 ok 0 1 0",
                                           "wr:65535:5,6 ok",
                                           "rr:65535:2 ok 5 6",
                                       }));
}

TEST_F(TcpServerTest, PymodbusMasterReadsAndWrites) {
    const auto port = start();
    test::PeerProgram master({test::pymodbus_peer_path(), "tcp-client", std::to_string(port)});
    // The whole output is compared in order, so a step that is skipped, fails or reads another
    // value shows up in the difference.
    EXPECT_EQ(master.read_all_lines(), (std::vector<std::string>{
                                           "write-registers ok",
                                           "read-registers ok 11 22 33",
                                           "write-coils ok",
                                           "read-coils ok 1 0 1 1",
                                           "write-coil ok",
                                           "write-register ok",
                                           "write-register ok",
                                           "read-wrapped ok 4242 4343",
                                           "read-inputs ok 0 0",
                                           "read-input-registers ok 0 0",
                                       }));
}

TEST_F(TcpServerTest, MbpollWritesAndReadsHoldingRegisters) {
    const auto port = std::to_string(start());
    // With -0 the references count from 0, so 500 is the address on the wire; -t 4 selects holding
    // registers and -a sets the unit. The trailing numbers are the values to write.
    test::PeerProgram writer({"/usr/bin/mbpoll", "-m", "tcp", "-a", "3", "-0", "-r", "500", "-t", "4", "-p", port, "127.0.0.1",
                              "321", "654"});
    // Drains the writer's output before the reader starts, so that the read follows the write.
    writer.read_all_lines();
    test::PeerProgram reader({"/usr/bin/mbpoll", "-m", "tcp", "-a", "3", "-0", "-r", "500", "-c", "2", "-t", "4", "-1", "-p",
                              port, "127.0.0.1"});
    std::string output;
    for (const auto& line : reader.read_all_lines()) output += line + "\n";
    EXPECT_NE(output.find("[500]: \t321"), std::string::npos) << output;
    EXPECT_NE(output.find("[501]: \t654"), std::string::npos) << output;
}

}  // namespace
}  // namespace zelvoft::modbus_tcp
