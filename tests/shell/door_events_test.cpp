#include <gtest/gtest.h>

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

TEST(DoorEvents, DropsAPageThatFallsBehindWithoutHoldingUpTheEmitter) {
    DoorLimits limits;
    limits.event_queue_limit = 8;
    DoorHarness harness(limits);
    EventPage stalled(harness);
    ASSERT_TRUE(stalled.opened());

    // Far more than the socket buffers of both ends hold, while the page reads nothing.
    constexpr int kEvents = 1000;
    const Json payload = std::string(64 * 1024, 'x');
    for (int i = 0; i < kEvents; ++i) harness.events.emit("transport_data", payload);

    int received = 0;
    while (stalled.next()) ++received;
    EXPECT_LT(received, kEvents);

    EventPage fresh(harness);
    harness.events.emit("after", 1);
    EXPECT_EQ(fresh.next(), R"({"event":"after","payload":1})");
}

}  // namespace
}  // namespace zelvoft
