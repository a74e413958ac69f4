#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <atomic>
#include <thread>

#include "door_fixture.hpp"
#include "support/log_capture.hpp"
#include "tools/modbus_tcp/tcp_server.hpp"

namespace zelvoft {
namespace {

using test::DoorHarness;
using test::EventPage;
using test::invoke_request;
using test::send;
using test::tcp;
namespace http = test::http;
using namespace std::chrono_literals;

TEST(DoorEvents, PushesEveryEventAsItsNameAndPayload) {
    DoorHarness harness;
    EventPage page(harness);
    ASSERT_TRUE(page.opened());

    harness.events.emit("transport_status", Json{{"source", 0}, {"open", false}});
    harness.events.emit("modbus-server-update", Json::array({1, 2}));
    EXPECT_EQ(page.next(), R"({"event":"transport_status","payload":{"source":0,"open":false}})");
    EXPECT_EQ(page.next(), R"({"event":"modbus-server-update","payload":[1,2]})");
    page.close();
}

TEST(DoorEvents, EveryOpenPageGetsEachEvent) {
    DoorHarness harness;
    EventPage first(harness);
    EventPage second(harness);
    harness.events.emit("bluetooth_disconnect", nullptr);
    EXPECT_EQ(first.next(), R"({"event":"bluetooth_disconnect","payload":null})");
    EXPECT_EQ(second.next(), R"({"event":"bluetooth_disconnect","payload":null})");
}

TEST(DoorEvents, InvalidUtf8InAPayloadArrivesReplacedInsteadOfEndingTheStream) {
    DoorHarness harness;
    EventPage page(harness);
    harness.events.emit("transport_data", Json{{"text", std::string("a\xff", 2)}});
    EXPECT_EQ(page.next(), "{\"event\":\"transport_data\",\"payload\":{\"text\":\"a\xEF\xBF\xBD\"}}");
}

TEST(DoorEvents, AWrittenPayloadArrivesAsTheTextOfItsValue) {
    DoorHarness harness;
    EventPage page(harness);
    const Json value{{"text", "say \"hi\"\x1b[31m\u00e9\u2028\r\n"}, {"id", 4294967295u}, {"segments", Json::array()}};
    harness.events.emit("transport_data", value);
    const auto from_value = page.next();
    harness.events.emit_written("transport_data", value.dump());
    EXPECT_EQ(page.next(), from_value);
}

struct RefusedPage {
    std::string_view name;
    std::function<std::string(const DoorHarness&)> target;
    std::function<std::optional<std::string>(const DoorHarness&)> origin;
};

void PrintTo(const RefusedPage& c, std::ostream* out) { *out << c.name; }

class DoorEventsRefused : public ::testing::TestWithParam<RefusedPage> {
protected:
    static void SetUpTestSuite() { harness_ = new DoorHarness(); }
    static void TearDownTestSuite() { delete harness_; }
    static DoorHarness* harness_;
};
DoorHarness* DoorEventsRefused::harness_ = nullptr;

TEST_P(DoorEventsRefused, HandshakeIsDeclinedWith403) {
    EventPage page(*harness_, GetParam().target(*harness_), GetParam().origin(*harness_));
    EXPECT_FALSE(page.opened());
    EXPECT_EQ(page.handshake_status(), 403u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoorEventsRefused,
    ::testing::Values(
        RefusedPage{"without a token", [](const DoorHarness&) { return std::string("/events"); },
                    [](const DoorHarness& h) { return std::optional(h.origin()); }},
        RefusedPage{"with a wrong token", [](const DoorHarness&) { return "/events?token=" + std::string(32, 'f'); },
                    [](const DoorHarness& h) { return std::optional(h.origin()); }},
        RefusedPage{"from a foreign origin",
                    [](const DoorHarness& h) { return "/events?token=" + h.token(); },
                    [](const DoorHarness&) { return std::optional<std::string>("http://evil.example"); }}),
    test::ByCaseName());

TEST(DoorEvents, WaitingEventsTravelTogetherInOneMessage) {
    DoorHarness harness;
    EventPage page(harness);
    ASSERT_TRUE(page.opened());
    // The first event wakes the writer; what piles up while it writes goes out together.
    constexpr int kEvents = 2000;
    for (int i = 0; i < kEvents; ++i) harness.events.emit("n", i);
    int messages = 0;
    int next = 0;
    while (next < kEvents) {
        const auto message = page.next_message();
        ASSERT_TRUE(message);
        ++messages;
        const auto parsed = Json::parse(*message);
        for (const auto& event : parsed.is_array() ? parsed : Json::array({parsed})) {
            ASSERT_EQ(event, (Json{{"event", "n"}, {"payload", next}}));
            ++next;
        }
    }
    EXPECT_LT(messages, kEvents);
}

TEST(DoorEvents, APageThatStopsReadingLosesOnlyItsOldestEventsIsToldHowManyAndStays) {
    DoorLimits limits;
    limits.event_backlog_bytes = 1024 * 1024;
    DoorHarness harness(limits);
    EventPage stalled(harness);
    ASSERT_TRUE(stalled.opened());

    // Far more than the socket buffers of both ends and the backlog hold, while the page
    // reads nothing; the emitter is never held up.
    constexpr int kEvents = 1000;
    const std::string filler(64 * 1024, 'x');
    for (int i = 0; i < kEvents; ++i) harness.events.emit("transport_data", Json{{"n", i}, {"filler", filler}});
    harness.events.emit("after", 1);

    std::uint64_t dropped = 0;
    int received = 0;
    int last = -1;
    for (;;) {
        const auto text = stalled.next();
        ASSERT_TRUE(text) << "the page must stay connected";
        const auto event = Json::parse(*text);
        if (event["event"] == "after") break;
        if (event["event"] == "events_dropped") {
            dropped += event["payload"]["count"].get<std::uint64_t>();
            continue;
        }
        const int n = event["payload"]["n"].get<int>();
        EXPECT_GT(n, last) << "what arrives stays in order";
        last = n;
        ++received;
    }
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(received + dropped, static_cast<std::uint64_t>(kEvents)) << "every event arrived or was counted";
    EXPECT_EQ(last, kEvents - 1) << "the newest events are kept";

    harness.events.emit("later", 2);
    EXPECT_EQ(stalled.next(), R"({"event":"later","payload":2})");
}

// A page that falls behind is named in the log by its connection as soon as it begins to lose
// events, while it is still behind, and once more when it has caught up, with what it missed.
// Before the socket buffers fill, the page may fall behind and catch up more than once: each
// such episode has its two lines.
TEST(DoorEvents, APageThatFallsBehindIsLoggedByItsAddressWhenItBeginsToLoseAndWhenItHasCaughtUp) {
    test::LogCapture log;
    DoorLimits limits;
    limits.event_backlog_bytes = 1024 * 1024;
    DoorHarness harness(limits);
    EventPage stalled(harness);
    ASSERT_TRUE(stalled.opened());
    const std::string page = "the event page at " + stalled.address();
    const std::string began = page + " fell over 1048576 bytes behind and loses its oldest events until it catches up";
    const std::string ended = page + " fell over 1048576 bytes behind and missed ";
    const auto page_lines = [&] {
        std::vector<std::string> found;
        for (const auto& line : log.lines()) {
            if (line.find("[app_lib::events] " + page + " fell") != std::string::npos) found.push_back(line);
        }
        return found;
    };

    constexpr int kEvents = 1000;
    const std::string filler(64 * 1024, 'x');
    for (int i = 0; i < kEvents; ++i) harness.events.emit("transport_data", Json{{"n", i}, {"filler", filler}});
    harness.events.emit("after", 1);
    const auto while_behind = page_lines();
    ASSERT_FALSE(while_behind.empty()) << "the page has read nothing and is far behind";
    EXPECT_TRUE(while_behind.back().ends_with(began)) << while_behind.back();

    std::uint64_t dropped = 0;
    for (;;) {
        const auto text = stalled.next();
        ASSERT_TRUE(text) << "the page must stay connected";
        const auto event = Json::parse(*text);
        if (event["event"] == "after") break;
        if (event["event"] == "events_dropped") dropped += event["payload"]["count"].get<std::uint64_t>();
    }
    // The episodes' lines alternate, and their counts add up to what the page was told.
    const auto lines = page_lines();
    ASSERT_EQ(lines.size() % 2, 0u) << "every episode has ended";
    std::uint64_t missed = 0;
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        EXPECT_TRUE(lines[i].ends_with(began)) << lines[i];
        const auto at = lines[i + 1].find(ended);
        ASSERT_NE(at, std::string::npos) << lines[i + 1];
        missed += std::stoull(lines[i + 1].substr(at + ended.size()));
    }
    EXPECT_EQ(missed, dropped);
}

// A page that keeps taking its events but more slowly than they come falls behind like one
// that stopped: it loses only its oldest events, is told how many, and what it gets stays in
// order.
TEST(DoorEvents, APageThatReadsSlowerThanTheEventsComeLosesOnlyItsOldestAndIsToldHowMany) {
    DoorLimits limits;
    limits.event_backlog_bytes = 1024 * 1024;
    DoorHarness harness(limits);
    test::PacedPage page(harness.address(), 20ms);

    // Many times what the backlog and both socket buffers hold.
    constexpr int kEvents = 1000;
    const std::string filler(64 * 1024, 'x');
    for (int i = 0; i < kEvents; ++i) harness.events.emit("transport_data", Json{{"n", i}, {"filler", filler}});
    harness.events.emit("after", 1);

    ASSERT_TRUE(page.got("after"));
    EXPECT_GT(page.dropped(), 0u);
    EXPECT_EQ(page.received("transport_data") + page.dropped(), static_cast<std::uint64_t>(kEvents))
        << "every event arrived or was counted";
    EXPECT_TRUE(page.in_order());
}

// A Modbus TCP master on a connection of its own: one read of a holding register at a time.
class ModbusMaster {
public:
    explicit ModbusMaster(std::uint16_t port) : socket_(io_) {
        socket_.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
        socket_.set_option(tcp::no_delay(true));
    }
    // How long the answer took.
    std::chrono::steady_clock::duration ask() {
        const std::uint8_t request[] = {0x00, ++transaction_, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
        std::uint8_t answer[11];
        const auto started = std::chrono::steady_clock::now();
        boost::asio::write(socket_, boost::asio::buffer(request));
        boost::asio::read(socket_, boost::asio::buffer(answer));
        return std::chrono::steady_clock::now() - started;
    }

private:
    boost::asio::io_context io_;
    tcp::socket socket_;
    std::uint8_t transaction_ = 0;
};

using Duration = std::chrono::steady_clock::duration;

// The longest of a few durations measured on one thread and read on another.
class Longest {
public:
    void add(Duration duration) {
        auto seen = longest_.load();
        while (duration > seen && !longest_.compare_exchange_weak(seen, duration)) {
        }
    }
    std::chrono::milliseconds ms() const { return std::chrono::duration_cast<std::chrono::milliseconds>(longest_.load()); }

private:
    std::atomic<Duration> longest_{Duration::zero()};
};

// A device streaming 64 KiB records for a few seconds, four times what each page's backlog
// holds, from a thread of its own as a serial link does; each emit is timed.
boost::asio::awaitable<void> stream_records(EventBus& events, Longest& longest_emit) {
    const std::string filler(64 * 1024, 'x');
    boost::asio::steady_timer pace(co_await boost::asio::this_coro::executor);
    for (int n = 0; n < 1000; ++n) {
        const auto started = std::chrono::steady_clock::now();
        events.emit("transport_data", Json{{"n", n}, {"filler", filler}});
        longest_emit.add(std::chrono::steady_clock::now() - started);
        pace.expires_after(2ms);
        co_await pace.async_wait(boost::asio::use_awaitable);
    }
}

// Another task on the emitter's thread, as another link or a Modbus connection would be:
// wakes every 5 ms and notes how late it woke.
boost::asio::awaitable<void> tick_beside(const std::atomic<bool>& streaming, Longest& longest_lateness) {
    boost::asio::steady_timer tick(co_await boost::asio::this_coro::executor);
    while (streaming) {
        const auto due = std::chrono::steady_clock::now() + 5ms;
        tick.expires_at(due);
        co_await tick.async_wait(boost::asio::use_awaitable);
        longest_lateness.add(std::chrono::steady_clock::now() - due);
    }
}

// Pages that fall behind a streaming device cost only themselves: one takes nothing, the other
// a message every 200 ms. Meanwhile no emit waits for them, a task beside the emitter on its
// thread keeps its pace, and a Modbus master on another connection and a command are answered
// at once. (When emitters waited for such pages, each of these took a second or more.)
TEST(DoorEvents, PagesThatFallBehindHoldUpNoEmitterNoNeighbourNoModbusAnswerAndNoCommand) {
    DoorHarness harness;
    EventPage stopped(harness);
    ASSERT_TRUE(stopped.opened());
    test::PacedPage slow(harness.address(), 200ms);
    const auto started = boost::asio::co_spawn(harness.runtime.executor(), modbus_tcp::start_modbus_server(harness.app, 0),
                                               boost::asio::use_future)
                             .get();
    ASSERT_TRUE(started) << started.error();
    ModbusMaster master(*modbus_tcp::modbus_tcp_server_port());

    Longest emit, lateness, modbus_answer, command_answer;
    std::atomic<bool> streaming = true;
    boost::asio::thread_pool link_thread(1);
    auto streamed = boost::asio::co_spawn(link_thread, stream_records(harness.events, emit), boost::asio::use_future);
    auto ticked = boost::asio::co_spawn(link_thread, tick_beside(streaming, lateness), boost::asio::use_future);
    std::thread polling([&] {
        while (streaming) {
            modbus_answer.add(master.ask());
            std::this_thread::sleep_for(20ms);
        }
    });
    while (streamed.wait_for(50ms) != std::future_status::ready) {
        const auto sent = std::chrono::steady_clock::now();
        EXPECT_EQ(send(harness, invoke_request(harness, "echo", "{}")).result(), http::status::ok);
        command_answer.add(std::chrono::steady_clock::now() - sent);
    }
    streaming = false;
    polling.join();
    ticked.get();
    streamed.get();
    EXPECT_TRUE(modbus_tcp::stop_modbus_server());
    harness.events.emit("after", nullptr);
    slow.catch_up();
    EXPECT_TRUE(slow.got("after"));

    EXPECT_LT(emit.ms(), 100ms) << "an emit waited for a page";
    EXPECT_LT(lateness.ms(), 250ms) << "the emitter's thread was held";
    EXPECT_LT(modbus_answer.ms(), 250ms);
    EXPECT_LT(command_answer.ms(), 250ms);
    EXPECT_GT(slow.dropped(), 0u) << "the slow page lost its oldest events, counted";
}

}  // namespace
}  // namespace zelvoft
