#include <gtest/gtest.h>

#include <thread>

#include "door_fixture.hpp"

namespace zelvoft {
namespace {

using test::DoorHarness;
using test::EventPage;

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

// A device can stream faster than a page takes the events; while the page keeps taking them
// the emitter is held back instead of the page losing any.
TEST(DoorEvents, APageThatKeepsReadingSlowerThanTheEventsComeLosesNone) {
    DoorLimits limits;
    limits.event_backlog_bytes = 1024 * 1024;
    limits.event_hold_bytes = 256 * 1024;
    DoorHarness harness(limits);
    EventPage page(harness);
    ASSERT_TRUE(page.opened());

    // Many times what the backlog and both socket buffers hold.
    constexpr int kEvents = 1000;
    const std::jthread emitter([&harness] {
        const std::string filler(64 * 1024, 'x');
        for (int i = 0; i < kEvents; ++i) harness.events.emit("transport_data", Json{{"n", i}, {"filler", filler}});
    });
    int next = 0;
    while (next < kEvents) {
        const auto text = page.next();
        ASSERT_TRUE(text);
        const auto event = Json::parse(*text);
        ASSERT_EQ(event["event"], "transport_data") << "nothing dropped";
        ASSERT_EQ(event["payload"]["n"], next);
        ++next;
    }
}

}  // namespace
}  // namespace zelvoft
