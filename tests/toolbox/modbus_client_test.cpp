// The Modbus TCP and RTU client commands against pymodbus servers and raw fakes: the request
// bytes they send, the answers they give, and every way a request or a link fails.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <unistd.h>

#include <future>

#include "support/fd_io.hpp"
#include "support/log_capture.hpp"
#include "toolbox_support.hpp"
#include "tools/modbus_rtu/rtu_client.hpp"
#include "tools/modbus_rtu/rtu_frame.hpp"
#include "tools/modbus_rtu/rtu_server.hpp"
#include "tools/modbus_tcp/tcp_client.hpp"

namespace zelvoft::modbus {
namespace {

using test::Answer;
using test::Bytes;
using test::hex_bytes;
using namespace std::chrono_literals;

// The unit is fixed at 1. Null `values` stand for a request without any. In the calls below
// `Json{2}` is the array [2], not the number 2.
Json tcp_request(std::uint16_t port, std::uint8_t function, std::uint16_t address, std::uint16_t quantity,
                 Json values = nullptr, const std::string& host = "127.0.0.1") {
    return Json{{"host", host},       {"port", port},         {"unit_id", 1},       {"function_code", function},
                {"address", address}, {"quantity", quantity}, {"values", values}};
}

// A fake TCP server for one connection: takes the request, answers the canned bytes (none:
// stays silent), and keeps what it received until the client closes.
class FakeTcpServer {
public:
    // The exchange runs on its own thread, so a test can make a blocking request meanwhile. The
    // thread uses `this`, so the object has to stay in place. received() takes the future's result
    // and can be called only once.
    explicit FakeTcpServer(Bytes answer) {
        done_ = std::async(std::launch::async, [this, answer = std::move(answer)] {
            const int fd = listener_.accept();
            if (fd < 0) return Bytes{};
            // Bytes 4 and 5 of the header hold the length of what follows, and the low byte is
            // enough for these short requests. A length of 6 means 12 bytes in all. The size check
            // comes first so that `got[5]` exists.
            auto request = test::read_until(fd, [](const Bytes& got) { return got.size() >= 6 && got.size() >= 6u + got[5]; }, 5s);
            if (!answer.empty()) test::write_all(fd, answer);
            // Reads on until the client closes or 5 s pass, so bytes sent after the answer also
            // show up in received().
            const auto rest = test::read_until(fd, [](const Bytes&) { return false; }, 5s);
            request.insert(request.end(), rest.begin(), rest.end());
            ::close(fd);
            return request;
        });
    }
    std::uint16_t port() const { return listener_.port(); }
    // Everything the client sent, once it has closed the connection.
    Bytes received() { return done_.get(); }

private:
    // Declared before `done_` so that it is destroyed after it: the future from std::async waits
    // for its thread, which still uses the listener.
    test::LoopbackListener listener_;
    std::future<Bytes> done_;
};

// Offers two ways to the client: request() goes through the command with its argument checks, and
// request_with() calls the coroutine itself so that a test can choose the time limits.
class TcpClientTest : public ::testing::Test {
protected:
    Answer request(const Json& req) { return fixture_.invoke("modbus_client_request", Json{{"req", req}}); }

    // The body called directly, with a short wait for a silent server.
    Json request_with(const modbus_tcp::ModbusRequest& req, modbus_tcp::TcpClientTiming timing) {
        // The coroutine runs on the application's executor while get() blocks the test thread.
        // That wait also keeps `req` and `timing`, captured by reference, alive until the
        // coroutine ends. An error comes back as a plain JSON string, a result as an object.
        return boost::asio::co_spawn(
                   fixture_.app().runtime().executor(),
                   [&]() -> boost::asio::awaitable<Json> {
                       const auto result = co_await modbus_tcp::modbus_client_request(req, timing);
                       co_return result ? to_json(result.value()) : Json(result.error());
                   },
                   boost::asio::use_future)
            .get();
    }

    test::AppFixture fixture_;
};

TEST_F(TcpClientTest, ReadsAndWritesAPymodbusServer) {
    test::PeerProgram server({test::pymodbus_peer_path(), "tcp-server"});
    // The server's first output line is its port number, and reading it also waits until the
    // server has got that far.
    const auto port = static_cast<std::uint16_t>(std::stoi(server.read_line()));
    EXPECT_EQ(request(tcp_request(port, 3, 0, 10)).value.dump(),
              R"({"success":true,"data":[100,101,102,103,104,105,106,107,108,109],"error":null})");
    EXPECT_EQ(request(tcp_request(port, 1, 0, 10)).value["data"], Json::parse("[0,1,0,1,0,1,0,1,0,1]"));
    EXPECT_EQ(request(tcp_request(port, 2, 0, 4)).value["data"], Json::parse("[1,0,0,1]"));
    EXPECT_EQ(request(tcp_request(port, 4, 5, 2)).value["data"], Json::parse("[205,206]"));
    // The quantity of 99 has no effect on a write, as the three values set the count. The next
    // read covers four registers and still finds 153 in the last, so no more than three were
    // written.
    EXPECT_EQ(request(tcp_request(port, 16, 50, 99, Json{1, 2, 3})).value.dump(), R"({"success":true,"data":null,"error":null})");
    EXPECT_EQ(request(tcp_request(port, 3, 50, 4)).value["data"], Json::parse("[1,2,3,153]"));
    // A single write uses only the first value, 7. For the coil on the next line a 2 counts as on
    // and reads back as 1.
    EXPECT_EQ(request(tcp_request(port, 6, 60, 0, Json{7, 8})).value["success"], true);
    EXPECT_EQ(request(tcp_request(port, 5, 61, 0, Json{2})).value["success"], true);
    EXPECT_EQ(request(tcp_request(port, 3, 60, 1)).value["data"], Json::parse("[7]"));
    EXPECT_EQ(request(tcp_request(port, 1, 61, 1)).value["data"], Json::parse("[1]"));
    EXPECT_EQ(request(tcp_request(port, 3, 1000, 1)).value.dump(),
              R"({"success":false,"data":null,"error":"Modbus Exception: IllegalDataAddress"})");
}

TEST_F(TcpClientTest, HostsThatAreNoAddressLiteralAreRejected) {
    for (const auto* host : {"localhost", "::1", " 127.0.0.1", "", "127.0.0.1:502", "[127.0.0.1]", "01.2.3.4"}) {
        const Answer answer = request(tcp_request(502, 3, 0, 1, nullptr, host));
        EXPECT_FALSE(answer.resolved) << host;
        EXPECT_EQ(answer.value, "Invalid address: invalid socket address syntax") << host;
    }
}

TEST_F(TcpClientTest, AConnectionThatCannotBeMadeIsRejectedEvenForAnUnsupportedFunction) {
    const auto port = test::unused_loopback_port();
    // Function 7 is unsupported, yet it gives the same connection error as 3, which shows that the
    // connection is made before the function is looked at.
    for (const std::uint8_t function : {3, 7}) {
        const Answer answer = request(tcp_request(port, function, 0, 1));
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, "Connection failed: Connection refused (os error 111)");
    }
    const Answer ipv6 = request(tcp_request(port, 3, 0, 1, nullptr, "[::1]"));
    // Only the start is compared, because the reason depends on whether the machine has an IPv6
    // loopback.
    EXPECT_TRUE(ipv6.value.get<std::string>().starts_with("Connection failed: ")) << ipv6.value;
}

TEST_F(TcpClientTest, ArgumentsOutOfRangeAreRejectedBeforeAnyConnection) {
    auto unit = tcp_request(502, 3, 0, 1);
    unit["unit_id"] = 256;
    EXPECT_EQ(request(unit).value,
              "invalid args `req` for command `modbus_client_request`: invalid value: integer `256`, expected u8");
    // Register values must be whole and not negative, so neither array gets past the reading of
    // the arguments.
    for (const auto& values : {Json{-1}, Json{1.5}}) {
        EXPECT_FALSE(request(tcp_request(502, 16, 0, 1, values)).resolved);
    }
    auto missing = tcp_request(502, 3, 0, 1);
    missing.erase("quantity");
    EXPECT_EQ(request(missing).value, "invalid args `req` for command `modbus_client_request`: missing field `quantity`");
}

// Missing values write zero, off or an empty list, and a single write takes the first value only.
// The row with function 16 ignores the quantity of 99: it sends a count of 3 and 6 data bytes, so
// the header's length is 1 + 1 + 2 + 2 + 1 + 6 = 13, or 0D. The last row shows that a read ignores
// its values and sends a quantity of 0 unchanged.
TEST_F(TcpClientTest, SendsExactlyTheRequestItsValuesDescribe) {
    const struct {
        Json req_values;
        std::uint8_t function;
        std::uint16_t quantity;
        const char* answer;
        const char* sent;
    } cases[] = {
        {nullptr, 5, 0, "00 00 00 00 00 06 01 05 00 0A 00 00", "00 00 00 00 00 06 01 05 00 0A 00 00"},
        {Json{2}, 5, 0, "00 00 00 00 00 06 01 05 00 0A FF 00", "00 00 00 00 00 06 01 05 00 0A FF 00"},
        {Json{7, 8}, 6, 0, "00 00 00 00 00 06 01 06 00 0A 00 07", "00 00 00 00 00 06 01 06 00 0A 00 07"},
        {nullptr, 6, 0, "00 00 00 00 00 06 01 06 00 0A 00 00", "00 00 00 00 00 06 01 06 00 0A 00 00"},
        {Json{1, 2, 3}, 16, 99, "00 00 00 00 00 06 01 10 00 0A 00 03",
         "00 00 00 00 00 0D 01 10 00 0A 00 03 06 00 01 00 02 00 03"},
        {nullptr, 15, 5, "00 00 00 00 00 06 01 0F 00 0A 00 00", "00 00 00 00 00 07 01 0F 00 0A 00 00 00"},
        {Json{1, 0, 1}, 3, 0, "00 00 00 00 00 03 01 03 00", "00 00 00 00 00 06 01 03 00 0A 00 00"},
    };
    for (const auto& c : cases) {
        FakeTcpServer server(hex_bytes(c.answer));
        const Answer answer = request(tcp_request(server.port(), c.function, 10, c.quantity, c.req_values));
        EXPECT_EQ(answer.value["success"], true) << c.sent << " " << answer.value;
        // received() returns once the client has closed the connection, so this compares
        // everything it sent, not just the first request.
        EXPECT_EQ(server.received(), hex_bytes(c.sent));
    }
}

// An exception answer has the function code with its top bit set, 83 for 3, followed by the
// exception code. For the byte counts, one register needs 2 bytes and one coil needs 1. The
// announced count is checked both against the request and against the bytes the frame really
// carries.
TEST_F(TcpClientTest, FailedRequestsAnswerTheirTexts) {
    const struct {
        const char* answer;
        std::uint8_t function;
        const char* error;
    } cases[] = {
        {"00 00 00 00 00 03 01 83 02", 3, "Modbus Exception: IllegalDataAddress"},
        {"00 00 00 00 00 03 01 83 07", 3, "Modbus Exception: Custom(7)"},
        {"00 00 00 00 00 05 02 03 02 00 07", 3,
         "mismatching headers: expected/request = {transaction_id: 0, unit_id: 1}, actual/response = {transaction_id: 0, "
         "unit_id: 2} ReadHoldingRegisters([7])"},
        {"00 05 00 00 00 05 01 03 02 00 07", 3,
         "mismatching headers: expected/request = {transaction_id: 0, unit_id: 1}, actual/response = {transaction_id: 5, "
         "unit_id: 1} ReadHoldingRegisters([7])"},
        {"00 00 00 00 00 05 01 04 02 00 07", 3, "mismatching function codes: 3 ReadInputRegisters([7])"},
        {"00 00 00 01 00 05 01 03 02 00 07", 3, "Invalid protocol identifier: expected = 0, actual = 1"},
        {"00 00 00 00 00 00 01", 3, "Invalid data length: 0"},
        {"00 00 00 00 00 04 01 03 02 00", 3, "Invalid byte count"},
        {"00 00 00 00 00 07 01 03 04 00 07 00 08", 3, "Byte count does not match the request: 2 expected, 4 answered"},
        {"00 00 00 00 00 05 01 01 02 01 00", 1, "Byte count does not match the request: 1 expected, 2 answered"},
        {"00 00 00 00 00 07 01 03 02 00 07 00 08", 3, "Byte count does not match the frame: 2 announced, 4 carried"},
    };
    for (const auto& c : cases) {
        FakeTcpServer server(hex_bytes(c.answer));
        const Answer answer = request(tcp_request(server.port(), c.function, 0, 1));
        // All of these are results with `success` false; none is turned into the plain error
        // string that a failed connection gives.
        EXPECT_EQ(answer.value, (Json{{"success", false}, {"data", nullptr}, {"error", c.error}})) << c.answer;
    }
}

TEST_F(TcpClientTest, UnsupportedFunctionsAndOversizedWritesAnswerWithoutSending) {
    Json too_many_registers = Json::array();
    // One more than the limit in both lists: 123 registers and 1968 coils each fill 246 data
    // bytes.
    for (int i = 0; i < 124; ++i) too_many_registers.push_back(i);
    Json too_many_coils = Json::array();
    for (int i = 0; i < 1969; ++i) too_many_coils.push_back(1);
    const struct {
        std::uint8_t function;
        Json values;
        const char* error;
    } cases[] = {
        {7, nullptr, "Unsupported function code"},
        {0, nullptr, "Unsupported function code"},
        {16, too_many_registers, "Too many values: at most 123 registers (1968 coils) in one write"},
        {15, too_many_coils, "Too many values: at most 123 registers (1968 coils) in one write"},
    };
    for (const auto& c : cases) {
        FakeTcpServer server({});
        const Answer answer = request(tcp_request(server.port(), c.function, 0, 1, c.values));
        EXPECT_EQ(answer.value, (Json{{"success", false}, {"data", nullptr}, {"error", c.error}}));
        // The connection is still made, as the checks come after it, but the client closes it
        // without sending a byte.
        EXPECT_TRUE(server.received().empty());
    }
}

TEST_F(TcpClientTest, ASilentOrClosingServerFailsTheRequestInBoundedTime) {
    {
        FakeTcpServer silent({});
        // The second limit is the one for the answer, as the error text shows; it is short so that
        // the test does not wait long for a server that stays silent.
        const auto answer = request_with({"127.0.0.1", silent.port(), 1, 3, 0, 1, std::nullopt}, {5s, 100ms});
        EXPECT_EQ(answer, (Json{{"success", false}, {"data", nullptr}, {"error", "No answer from the server within 100 ms"}}));
    }
    test::LoopbackListener closing;
    // Accepts and closes at once. Whether the client then sees an end of file or a reset depends
    // on timing, so the test asks only for a failure with some text.
    auto closer = std::async(std::launch::async, [&closing] { ::close(closing.accept()); });
    const auto answer = request_with({"127.0.0.1", closing.port(), 1, 3, 0, 1, std::nullopt}, {});
    EXPECT_EQ(answer["success"], false);
    EXPECT_FALSE(answer["error"].get<std::string>().empty());
}

// The RTU client against a unit played on a pseudo-terminal.
class RtuClientTest : public ::testing::Test {
protected:
    Json rtu_request(std::uint8_t function, std::uint16_t address, std::uint16_t quantity, Json values = nullptr) {
        return Json{{"port", unit_.slave_path()}, {"baud", 19200}, {"unit_id", 1}, {"function_code", function},
                    {"address", address}, {"quantity", quantity}, {"values", values}};
    }
    // Runs the request while the unit answers with `reply` to the request it reads; gives the
    // command's answer and leaves the request's bytes in `sent_`.
    Answer exchange(const Json& req, const Bytes& reply) {
        // The command blocks until it has its answer, so it runs on another thread while this one
        // plays the unit.
        auto answer = std::async(std::launch::async, [&] { return fixture_.invoke("modbus_rtu_client_request", Json{{"req", req}}); });
        // A read or single write is 8 bytes: unit, function, two for the address, two for the
        // quantity or value and two for the checksum. If nothing is sent, the wait ends after 5 s.
        sent_ = unit_.read_until([](const Bytes& got) { return got.size() >= 8; }, 5s);
        if (!reply.empty()) unit_.write(reply);
        return answer.get();
    }
    Json exchange_with(const modbus_rtu::ModbusRtuRequest& req, modbus_rtu::RtuClientTiming timing, const Bytes& reply) {
        // Calls the coroutine directly to set its timing. It refers to `req` and `timing`, and
        // this future, unlike one from std::async, does not wait when destroyed, so the get() at
        // the end is what keeps them valid long enough.
        auto answer = boost::asio::co_spawn(
            fixture_.app().runtime().executor(),
            [&]() -> boost::asio::awaitable<Json> {
                const auto result = co_await modbus_rtu::modbus_rtu_client_request(req, timing);
                co_return result ? to_json(result.value()) : Json(result.error());
            },
            boost::asio::use_future);
        sent_ = unit_.read_until([](const Bytes& got) { return got.size() >= 8; }, 5s);
        if (!reply.empty()) unit_.write(reply);
        return answer.get();
    }
    // Turns a function code and its data, given as hex, into a whole frame for `unit`. It uses the
    // encoder from the tools, so these comparisons do not check the framing independently; the
    // test with the pymodbus unit does.
    static Bytes rtu(std::uint8_t unit, std::string_view pdu) {
        Bytes frame;
        modbus_rtu::encode_rtu_frame(unit, hex_bytes(pdu), frame);
        return frame;
    }

    // Declared first, so the capture is in place before the application starts and goes only after
    // it has been destroyed.
    test::LogCapture log_;
    test::AppFixture fixture_;
    test::PtyPair unit_;
    Bytes sent_;
};

TEST_F(RtuClientTest, ReadsTenRegistersAndClosesThePortBeforeAnswering) {
    // The byte count 14 is hexadecimal: 20 bytes for ten registers.
    const auto answer = exchange(rtu_request(3, 0, 10), rtu(1, "03 14 00 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09"));
    EXPECT_EQ(answer.value.dump(), R"({"success":true,"data":[0,1,2,3,4,5,6,7,8,9],"error":null})");
    EXPECT_EQ(sent_, rtu(1, "03 00 00 00 0A"));
    // The port can be asked for its baud after the client is done with it, because PtyPair holds
    // the slave open and the settings stay.
    EXPECT_EQ(unit_.current_baud(), 19200u);
    // A second request on the same port needs the first one to have let go of it. Coils are packed
    // from the lowest bit up, so FF and 03 are 8 + 2 = 10 coils that are on.
    const auto coils = exchange(rtu_request(1, 0, 10), rtu(1, "01 02 FF 03"));
    EXPECT_EQ(coils.value["data"], Json::parse("[1,1,1,1,1,1,1,1,1,1]"));
}

TEST_F(RtuClientTest, WritesSendWhatTheirValuesDescribe) {
    EXPECT_EQ(exchange(rtu_request(5, 10, 0), rtu(1, "05 00 0A 00 00")).value["success"], true);
    EXPECT_EQ(sent_, rtu(1, "05 00 0A 00 00"));
    EXPECT_EQ(exchange(rtu_request(6, 10, 0, Json{7, 8}), rtu(1, "06 00 0A 00 07")).value["success"], true);
    EXPECT_EQ(sent_, rtu(1, "06 00 0A 00 07"));
    // Any value but 0 is on, so 1, 0, 3 become bits 0 and 2, which is 05. The count of 3 comes
    // from the values, not from the quantity of 0.
    EXPECT_EQ(exchange(rtu_request(15, 10, 0, Json{1, 0, 3}), rtu(1, "0F 00 0A 00 03")).value["success"], true);
    EXPECT_EQ(sent_, rtu(1, "0F 00 0A 00 03 01 05"));
}

TEST_F(RtuClientTest, NoiseBeforeTheAnswerIsSkippedAndLogged) {
    auto damaged = rtu(1, "03 02 00 07");
    // Flipping one bit of the last byte spoils the checksum. The reply is then a stray FF, this
    // damaged frame and a good one, and the client has to get past the first two to find the 7.
    damaged.back() ^= 0x01;
    Bytes reply = hex_bytes("FF");
    reply.insert(reply.end(), damaged.begin(), damaged.end());
    const auto good = rtu(1, "03 02 00 07");
    reply.insert(reply.end(), good.begin(), good.end());
    EXPECT_EQ(exchange(rtu_request(3, 0, 1), reply).value["data"], Json::parse("[7]"));
    bool crc_logged = false;
    for (const auto& line : log_.lines()) {
        // The text is compared only up to the checksum's 0x, as the digits after it are not what
        // matters here; one such line among all those logged is enough.
        crc_logged |= line.find("[WARN][app_lib::tools::modbus_rtu] Failed to decode response frame: Invalid CRC: expected = 0x") !=
                      std::string::npos;
    }
    EXPECT_TRUE(crc_logged);
}

// The row with byte count 3 fails because registers take two bytes each. The thirty bytes of 01
// never form a valid frame, so the decoder gives up after its 20 retries instead of waiting for
// more.
TEST_F(RtuClientTest, FailedRequestsAnswerTheirTexts) {
    const struct {
        Bytes reply;
        const char* error;
    } cases[] = {
        {rtu(1, "83 02"), "Modbus Exception: IllegalDataAddress"},
        {rtu(2, "03 02 00 07"), "mismatching headers: expected/request = {unit_id: 1}, actual/response = {unit_id: 2} ReadHoldingRegisters([7])"},
        {rtu(1, "04 02 00 07"), "mismatching function codes: 3 ReadInputRegisters([7])"},
        {rtu(1, "03 03 00 07 00"), "Invalid byte count"},
        {Bytes(30, 0x01), "Too many retries"},
        {rtu(1, "03 04 00 07 00 08"), "Byte count does not match the request: 2 expected, 4 answered"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exchange(rtu_request(3, 0, 1), c.reply).value, (Json{{"success", false}, {"data", nullptr}, {"error", c.error}}));
    }
    // All cases write to the same capture, so these two lines are looked up once the loop is over.
    EXPECT_TRUE(log_.has_line_ending("[ERROR][app_lib::tools::modbus_rtu] Failed to decode response PDU: Invalid byte count"));
    EXPECT_TRUE(log_.has_line_ending("[ERROR][app_lib::tools::modbus_rtu] Giving up to decode frame after 20 retries"));
}

TEST_F(RtuClientTest, ASilentUnitFailsTheRequestOnceTheLineStaysQuiet) {
    const modbus_rtu::ModbusRtuRequest req{unit_.slave_path(), 9600, 1, 3, 0, 1, std::nullopt};
    // The pseudo-terminal stays open without a reply, so only the time limit can end the request.
    // Two bytes of a frame, as in the next case, give another text, which tells a silent unit from
    // one that stopped midway.
    EXPECT_EQ(exchange_with(req, {100ms}, {})["error"], "No answer from unit 1 within 100 ms");
    EXPECT_EQ(exchange_with(req, {100ms}, hex_bytes("01 03"))["error"],
              "Incomplete answer from unit 1: the line stayed silent for 100 ms");
}

TEST_F(RtuClientTest, APortThatDoesNotOpenIsRejectedEvenForAnUnsupportedFunction) {
    auto missing = rtu_request(7, 0, 1);
    // Function 7 is unsupported, but the missing port is reported, so the port is opened first. On
    // the port that does open, the same function gives a result with `success` false instead of a
    // rejection.
    missing["port"] = "/dev/no-such-port";
    const Answer answer = fixture_.invoke("modbus_rtu_client_request", Json{{"req", missing}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, "Failed to open port /dev/no-such-port: No such file or directory");
    EXPECT_EQ(fixture_.invoke("modbus_rtu_client_request", Json{{"req", rtu_request(7, 0, 1)}}).value,
              (Json{{"success", false}, {"data", nullptr}, {"error", "Unsupported function code"}}));
    // The running server holds the port, so the client's attempt to open it is refused as busy.
    ASSERT_EQ(fixture_.invoke("start_modbus_rtu_server", Json{{"port", unit_.slave_path()}, {"baud", 9600}, {"unitId", 1}}).value,
              nullptr);
    EXPECT_EQ(fixture_.invoke("modbus_rtu_client_request", Json{{"req", rtu_request(3, 0, 1)}}).value,
              "Failed to open port " + unit_.slave_path() + ": Device or resource busy");
    fixture_.invoke("stop_modbus_rtu_server");
    auto bad = rtu_request(3, 0, 1);
    // A negative baud is refused, as the line speed cannot be below zero.
    bad["baud"] = -1;
    EXPECT_FALSE(fixture_.invoke("modbus_rtu_client_request", Json{{"req", bad}}).resolved);
}

TEST_F(RtuClientTest, ReadsAndWritesAPymodbusUnit) {
    test::NullModem line;
    test::PeerProgram unit({test::pymodbus_peer_path(), "rtu-server", line.end_b(), "19200"});
    // The unit prints this once it has started; a request sent earlier could go unanswered.
    ASSERT_EQ(unit.read_line(), "ready");
    auto req = rtu_request(3, 0, 10);
    req["port"] = line.end_a();
    const auto first = fixture_.invoke("modbus_rtu_client_request", Json{{"req", req}}).value;
    EXPECT_EQ(first["data"], Json::parse("[100,101,102,103,104,105,106,107,108,109]")) << first;
    // The request object is reused, so the quantity is still 10 here while two values are written;
    // again the values decide the count.
    req["function_code"] = 16;
    req["address"] = 20;
    req["values"] = Json{5, 6};
    EXPECT_EQ(fixture_.invoke("modbus_rtu_client_request", Json{{"req", req}}).value["success"], true);
    req["function_code"] = 3;
    // Reads back just the two registers written at address 20.
    req["quantity"] = 2;
    EXPECT_EQ(fixture_.invoke("modbus_rtu_client_request", Json{{"req", req}}).value["data"], Json::parse("[5,6]"));
    req["function_code"] = 1;
    // Back to the unit's starting data, where the coils read 0, 1, 0 from address 0.
    req["address"] = 0;
    req["quantity"] = 3;
    EXPECT_EQ(fixture_.invoke("modbus_rtu_client_request", Json{{"req", req}}).value["data"], Json::parse("[0,1,0]"));
}

}  // namespace
}  // namespace zelvoft::modbus
