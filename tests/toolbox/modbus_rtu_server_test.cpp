// The Modbus RTU server on pseudo-terminals: its start and stop with their texts, raw frames
// for the edge cases (noise, malformed requests, unit ids, a failing port), and independent
// masters (libmodbus, pymodbus, mbpoll) over a null-modem pair.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>

#include "support/log_capture.hpp"
#include "toolbox_support.hpp"
#include "tools/modbus_rtu/rtu_frame.hpp"
#include "tools/modbus_rtu/rtu_server.hpp"

namespace zelvoft::modbus_rtu {
namespace {

using test::Answer;
using test::Bytes;
using test::hex_bytes;
using namespace std::chrono_literals;

// Frames come from the codec under test; the codec test pins its CRC against fixed bytes.
Bytes rtu(std::uint8_t unit, std::string_view pdu) {
    Bytes frame;
    encode_rtu_frame(unit, hex_bytes(pdu), frame);
    return frame;
}

class RtuServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler may run on another thread than the test, hence the atomic counter. It
        // captures this, and events_ is destroyed before fixture_, so TearDown has to unsubscribe
        // while both still exist.
        subscription_ = fixture_.app().events().subscribe([this](const std::string& name, const Json&) {
            if (name == "modbus-rtu-server-update") ++events_;
        });
    }
    void TearDown() override {
        // The running server is held in one slot for the whole process, so a server left behind
        // would make the next test's start fail. The answer is ignored because a test may have
        // stopped it already.
        fixture_.invoke("stop_modbus_rtu_server");
        fixture_.app().events().unsubscribe(subscription_);
    }

    // The unit id shows up in the start's log line but does not filter requests: the server
    // answers other units too.
    Answer start(const std::string& port, std::uint8_t unit = 1) {
        return fixture_.invoke("start_modbus_rtu_server", Json{{"port", port}, {"baud", 9600}, {"unitId", unit}});
    }
    // Sends a request as the master and gives the answer's bytes (none within the limit: empty).
    Bytes ask(const Bytes& request, std::size_t answer_size, std::chrono::milliseconds limit = 5s) {
        master_.write(request);
        // The size is a minimum, so surplus bytes that have arrived stay in the result and fail an
        // exact comparison. A test that expects silence asks for one byte and waits out the limit,
        // which is why those pass 300ms instead of five seconds.
        return master_.read_until([answer_size](const Bytes& got) { return got.size() >= answer_size; }, limit);
    }

    test::LogCapture log_;
    test::AppFixture fixture_;
    test::PtyPair master_;
    std::atomic<int> events_ = 0;
    EventBus::Subscription subscription_ = 0;
};

TEST_F(RtuServerTest, StartingTwiceAndStoppingTwiceAnswerTheirTexts) {
    EXPECT_EQ(start(master_.slave_path()).value, nullptr);
    EXPECT_TRUE(log_.has_line_ending("[INFO][app_lib::tools::modbus_rtu] Starting Modbus RTU server on " + master_.slave_path() +
                                     " at 9600 baud (Slave ID: 1)"));
    // A second, free port makes sure the refusal comes from the running server and not from a busy
    // port.
    test::PtyPair other;
    const Answer again = start(other.slave_path());
    EXPECT_FALSE(again.resolved);
    EXPECT_EQ(again.value, "RTU Server is already running");
    // The refused start must leave the first server serving. Seven bytes are unit, function,
    // count, one register and CRC.
    EXPECT_EQ(ask(rtu(1, "03 00 00 00 01"), 7).size(), 7u);
    EXPECT_EQ(fixture_.invoke("stop_modbus_rtu_server").value, nullptr);
    EXPECT_EQ(fixture_.invoke("stop_modbus_rtu_server").value, "RTU Server is not running");
    // 256 does not fit the eight-bit unit id and is refused before the port name "x" is tried.
    EXPECT_EQ(fixture_.invoke("start_modbus_rtu_server", Json{{"port", "x"}, {"baud", 9600}, {"unitId", 256}}).value,
              "invalid args `unitId` for command `start_modbus_rtu_server`: invalid value: integer `256`, expected u8");
}

TEST_F(RtuServerTest, APortThatIsHeldElsewhereIsReportedAndTheSlotStaysEmpty) {
    // The lock belongs to this open of the device, so it conflicts with the server's own open even
    // within one process. O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling
    // terminal.
    const int holder = ::open(master_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const Answer answer = start(master_.slave_path());
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, "Failed to open port " + master_.slave_path() + ": Device or resource busy");
    EXPECT_FALSE(modbus_rtu_server_running());
    ::close(holder);
    // Closing the holder released the lock. A start that works now shows that the failed one left
    // neither a server nor a lock behind.
    EXPECT_EQ(start(master_.slave_path()).value, nullptr);
    const Answer missing = fixture_.invoke("stop_modbus_rtu_server");
    EXPECT_EQ(missing.value, nullptr);
    EXPECT_EQ(start("/dev/no-such-port").value, "Failed to open port /dev/no-such-port: No such file or directory");
}

TEST_F(RtuServerTest, EveryUnitIsAnsweredWithItsOwnAddress) {
    ASSERT_EQ(start(master_.slave_path(), 1).value, nullptr);
    // The last register is preset for the read that wraps around below.
    fixture_.invoke("set_modbus_rtu_server_data", Json{{"regType", "HoldingRegister"}, {"address", 65535}, {"value", 9}});
    EXPECT_EQ(ask(rtu(7, "06 00 10 00 2A"), 8), rtu(7, "06 00 10 00 2A"));
    // The units share one set of registers: what unit 7 wrote, unit 0 reads. Address 0 is the
    // broadcast address on a serial line, yet it gets an answer here as well.
    EXPECT_EQ(ask(rtu(0, "03 00 10 00 01"), 7), rtu(0, "03 02 00 2A"));
    // Three registers from 0xFFFE are 0xFFFE, 0xFFFF and then 0x0000, giving 0, 9, 0: the address
    // wraps instead of raising an exception.
    EXPECT_EQ(ask(rtu(1, "03 FF FE 00 03"), 11), rtu(1, "03 06 00 00 00 09 00 00"));
    // Reads count as well as the write. The counter is read as soon as the third answer is in, so
    // the third event has to be out before that answer.
    EXPECT_EQ(events_.load(), 3);
}

TEST_F(RtuServerTest, KnownUnservedFunctionsGetIllegalFunctionAndUnknownOnesNoAnswer) {
    ASSERT_EQ(start(master_.slave_path()).value, nullptr);
    // The exception answer takes five bytes: unit, function with its high bit set (0x16 becomes
    // 0x96), code 1 and CRC.
    EXPECT_EQ(ask(rtu(1, "16 00 04 00 F2 00 25"), 5), rtu(1, "96 01"));
    EXPECT_EQ(ask(rtu(1, "11"), 5), rtu(1, "91 01"));
    // The finder takes a frame's length from its function code, and 0x08 gives it none, so the
    // request is skipped as noise despite its good CRC.
    EXPECT_TRUE(ask(rtu(1, "08 00 00 12 34"), 1, 300ms).empty());
    EXPECT_EQ(events_.load(), 0);
    EXPECT_EQ(ask(rtu(1, "01 00 00 00 03"), 6).size(), 6u);
}

TEST_F(RtuServerTest, AMalformedRequestWithAGoodCrcIsLoggedSkippedAndServingGoesOn) {
    ASSERT_EQ(start(master_.slave_path()).value, nullptr);
    // The CRC is right, so framing accepts the request and the fault appears in the second step,
    // decoding the PDU. That logs an ERROR, where framing faults log a WARN.
    EXPECT_TRUE(ask(rtu(1, "05 00 01 12 34"), 1, 300ms).empty());
    EXPECT_TRUE(log_.has_line_ending("[ERROR][app_lib::tools::modbus_rtu] Failed to decode request PDU: Invalid coil value: 4660"));
    EXPECT_EQ(ask(rtu(1, "05 00 01 FF 00"), 8), rtu(1, "05 00 01 FF 00"));
    EXPECT_TRUE(modbus_rtu_server_running());
}

TEST_F(RtuServerTest, NoiseIsSkippedAndLoggedWhileServingGoesOn) {
    ASSERT_EQ(start(master_.slave_path()).value, nullptr);
    // Thirty bytes are more than the twenty failed attempts after which the finder gives up, so
    // the server must also recover from that.
    master_.write(Bytes(30, 0xEE));
    EXPECT_TRUE(master_.read_for(300ms).empty());
    EXPECT_TRUE(log_.has_line_ending("[WARN][app_lib::tools::modbus_rtu] Failed to decode request frame: Invalid function code: 0xEE"));
    EXPECT_EQ(ask(rtu(1, "03 00 00 00 01"), 7).size(), 7u);
    // A damaged request among good ones costs only itself.
    auto damaged = rtu(1, "06 00 20 00 01");
    // Flipping the bits of the last byte changes the CRC for certain. The good request starts
    // eight bytes later, within reach of the byte-by-byte search, and the exact comparison shows
    // that the damaged write got no answer.
    damaged.back() ^= 0xFF;
    master_.write(damaged);
    EXPECT_EQ(ask(rtu(1, "06 00 21 00 02"), 8), rtu(1, "06 00 21 00 02"));
}

// A master at the wrong baud fills the line with bytes that frame nothing, as fast as the
// line carries them (about 11,500 a second at 115200 baud).
TEST_F(RtuServerTest, NoiseFromAMasterAtTheWrongBaudLogsASummaryPerIntervalAndServingGoesOn) {
    RtuServerTiming timing;
    // Shortened so that ten intervals pass in one second. The start command takes no timing, so
    // the server is started directly.
    timing.noise_report_interval = 100ms;
    ASSERT_TRUE(start_modbus_rtu_server(fixture_.app(), master_.slave_path(), 9600, 1, timing));
    // A fixed seed repeats the same byte sequence on each run. The bytes come from the higher bits
    // because the low bits of such a generator repeat after short periods.
    std::uint32_t seed = 12345;
    const auto until = std::chrono::steady_clock::now() + 10 * timing.noise_report_interval;
    while (std::chrono::steady_clock::now() < until) {
        Bytes noise(64);
        for (auto& byte : noise) {
            seed = seed * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(seed >> 16);
        }
        master_.write(noise);
        // 64 bytes per 5ms is at most 12,800 a second, close to the rate of the real line.
        std::this_thread::sleep_for(5ms);
    }
    // The pause lets the server drop the noise's unfinished tail, which could otherwise swallow
    // the poll, and reads away whatever the noise drew as an answer.
    master_.read_for(200ms);
    EXPECT_EQ(ask(rtu(1, "03 00 00 00 01"), 7).size(), 7u);
    std::size_t frame_lines = 0;
    for (const auto& line : log_.lines()) frame_lines += line.find("[app_lib::tools::modbus_rtu]") != std::string::npos &&
                                                         line.find(" frame") != std::string::npos;
    EXPECT_GE(frame_lines, 1u);
    // The noise lasts ten intervals and the pause two more, so one line per interval stays within
    // the bound, while one line per skipped byte would run into the thousands. The lower bound
    // makes sure noise is still reported.
    EXPECT_LE(frame_lines, 13u);
    EXPECT_TRUE(modbus_rtu_server_running());
}

// Framing by function code alone would wait for the 263 bytes this header announces and
// swallow the polls that follow; the line's silence ends the stray frame instead, while a
// frame that arrives in pieces (a USB adapter delivers in bursts) is still served.
TEST_F(RtuServerTest, AnIncompleteFrameIsDroppedOnceTheLineFallsSilent) {
    ASSERT_EQ(start(master_.slave_path()).value, nullptr);
    const auto poll = rtu(1, "03 00 00 00 01");
    // The first case pauses longer than the server's silence limit and the second shorter, so the
    // limit must lie between 15ms and 150ms. The header announces 0x7F registers in 254 bytes: 7 +
    // 254 + 2 = 263, and the eight bytes of the poll would vanish into them.
    const struct {
        Bytes first;
        std::chrono::milliseconds pause;
        Bytes then;
        std::size_t answer_size;
    } cases[] = {
        {hex_bytes("01 10 00 00 00 7F FE"), 150ms, poll, 7},
        {Bytes(poll.begin(), poll.begin() + 3), 15ms, Bytes(poll.begin() + 3, poll.end()), 7},
    };
    for (const auto& c : cases) {
        master_.write(c.first);
        std::this_thread::sleep_for(c.pause);
        EXPECT_EQ(ask(c.then, c.answer_size, 1s).size(), c.answer_size) << c.pause.count();
    }
}

TEST_F(RtuServerTest, AStopAnswersOnceThePortIsClosedSoAStartRightAfterItSucceeds) {
    // If a stop answered before the port was closed, the next start could find it still locked.
    // That depends on timing, so one cycle proves little and the test runs forty.
    for (int cycle = 0; cycle < 40; ++cycle) {
        ASSERT_EQ(start(master_.slave_path()).value, nullptr) << cycle;
        ASSERT_EQ(fixture_.invoke("stop_modbus_rtu_server").value, nullptr) << cycle;
    }
}

// The program may end right after a start, before the server's task ever ran: the runtime
// then drops the task, and with it the port and the signal that the port is closed.
TEST_F(RtuServerTest, AServerWhoseTaskNeverRanLetsItsStopAnswerAtOnceAndFreesThePort) {
    {
        test::AppFixture ending;
        // Shut down before the start, so the server's task is handed to a runtime that will not
        // run it. The start still succeeds, because opening the port does not depend on the task.
        ending.app().runtime().shutdown();
        RtuServerTiming timing;
        // Far above the five seconds checked below, so a stop that waits out its limit cannot pass
        // as a quick one.
        timing.stop_close_limit = 30s;
        ASSERT_TRUE(start_modbus_rtu_server(ending.app(), master_.slave_path(), 9600, 1, timing));
    }
    const auto asked = std::chrono::steady_clock::now();
    // The ending application is gone, but its server still fills the process-wide slot, so a stop
    // through another application answers as for a running server.
    EXPECT_EQ(fixture_.invoke("stop_modbus_rtu_server").value, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "the stop waited for a task that never ran";
    EXPECT_EQ(start(master_.slave_path()).value, nullptr);
}

TEST_F(RtuServerTest, AFailingPortEndsTheServerWithALogLineAndEmptiesTheSlot) {
    ASSERT_EQ(start(master_.slave_path()).value, nullptr);
    master_.hang_up();
    // The server notices the hang-up on its own thread, so the test polls for up to 500 times
    // 10ms, five seconds.
    for (int tries = 0; tries < 500 && modbus_rtu_server_running(); ++tries) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(modbus_rtu_server_running());
    bool logged = false;
    // Just the fixed start of the line is compared, since the system's error text follows it. The
    // line has to be logged before the slot empties, or this single look could miss it.
    for (const auto& line : log_.lines()) logged |= line.find("[ERROR][app_lib::tools::modbus_rtu] Modbus RTU server error: ") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(fixture_.invoke("stop_modbus_rtu_server").value, "RTU Server is not running");
    test::PtyPair working;
    EXPECT_EQ(start(working.slave_path()).value, nullptr);
}

TEST_F(RtuServerTest, PresetValuesAreServedAndSurviveAStopAndAStart) {
    // Set before a server exists, so the values live outside the server. Address 77 is 0x4D and
    // 1234 is 0x04D2 in the frames below.
    fixture_.invoke("set_modbus_rtu_server_data", Json{{"regType", "InputRegister"}, {"address", 77}, {"value", 1234}});
    ASSERT_EQ(start(master_.slave_path()).value, nullptr);
    EXPECT_EQ(ask(rtu(1, "04 00 4D 00 01"), 7), rtu(1, "04 02 04 D2"));
    ASSERT_EQ(fixture_.invoke("stop_modbus_rtu_server").value, nullptr);
    ASSERT_EQ(start(master_.slave_path()).value, nullptr);
    EXPECT_EQ(ask(rtu(1, "04 00 4D 00 01"), 7), rtu(1, "04 02 04 D2"));
}

// The peers open the other end of a null-modem pair, as a master on a real line would.
class RtuServerPeerTest : public RtuServerTest {
protected:
    // Destroyed after TearDown has stopped the server, so the line does not break under a running
    // one.
    test::NullModem line_;
};

TEST_F(RtuServerPeerTest, LibmodbusMasterReadsAndWrites) {
    ASSERT_EQ(start(line_.end_a()).value, nullptr);
    // The master addresses unit 17 although the server was started as 1. Register 1020 reads 99 as
    // a holding register and 0 as an input register, so the two tables are separate.
    test::PeerProgram master({test::libmodbus_client_path(), "rtu", line_.end_b(), "9600", "unit:17", "wr:1000:10,20,30",
                              "rr:1000:3", "wc:1010:1,1,0,1", "rc:1010:4", "w1r:1020:99", "ri:1020:1", "rr:1020:1"});
    EXPECT_EQ(master.read_all_lines(), (std::vector<std::string>{"wr:1000:10,20,30 ok", "rr:1000:3 ok 10 20 30", "wc:1010:1,1,0,1 ok",
                                                                  "rc:1010:4 ok 1 1 0 1", "w1r:1020:99 ok", "ri:1020:1 ok 0",
                                                                  "rr:1020:1 ok 99"}));
}

TEST_F(RtuServerPeerTest, PymodbusMasterReadsAndWrites) {
    ASSERT_EQ(start(line_.end_a()).value, nullptr);
    test::PeerProgram master({test::pymodbus_peer_path(), "rtu-client", line_.end_b(), "9600"});
    const auto lines = master.read_all_lines();
    // Checked with an assertion that ends the test, because the lines are then picked by index.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[1], "read-registers ok 11 22 33");
    EXPECT_EQ(lines[3], "read-coils ok 1 0 1 1");
    EXPECT_EQ(lines[7], "read-wrapped ok 4242 4343");
}

TEST_F(RtuServerPeerTest, MbpollWritesAndReads) {
    ASSERT_EQ(start(line_.end_a()).value, nullptr);
    // With -0 the reference 600 is the address itself; mbpoll otherwise counts from one. Type 4
    // selects holding registers.
    test::PeerProgram writer({"/usr/bin/mbpoll", "-m", "rtu", "-b", "9600", "-P", "none", "-s", "1", "-a", "5", "-0", "-r", "600",
                              "-t", "4", line_.end_b(), "111", "222"});
    // Reads until the writer's output ends, so the values are written before the reader opens the
    // same line.
    writer.read_all_lines();
    // Without -1 mbpoll would poll on and its output would not end.
    test::PeerProgram reader({"/usr/bin/mbpoll", "-m", "rtu", "-b", "9600", "-P", "none", "-s", "1", "-a", "5", "-0", "-r", "600",
                              "-c", "2", "-t", "4", "-1", line_.end_b()});
    std::string output;
    for (const auto& line : reader.read_all_lines()) output += line + "\n";
    EXPECT_NE(output.find("[600]: \t111"), std::string::npos) << output;
    EXPECT_NE(output.find("[601]: \t222"), std::string::npos) << output;
}

}  // namespace
}  // namespace zelvoft::modbus_rtu
