// The link's connect, disconnect, status and data path over a scripted central.
#include "bluetooth/connect.hpp"
#include "bluetooth/data_path.hpp"
#include "bluetooth/link_fixture.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace zelvoft::test;
using namespace std::chrono_literals;

// These are 16-bit UUIDs written out in full on the Bluetooth base UUID. The FFE family is what
// the link picks by default: service FFE0, FFE1 to write and FFE2 to notify.
const std::string kFfe0 = "0000ffe0-0000-1000-8000-00805f9b34fb";
const std::string kFfe1 = "0000ffe1-0000-1000-8000-00805f9b34fb";
const std::string kFfe2 = "0000ffe2-0000-1000-8000-00805f9b34fb";
// A family outside the defaults, so nothing here can be chosen by a default UUID, only by request
// or by properties.
const std::string kAaa0 = "0000aaa0-0000-1000-8000-00805f9b34fb";
const std::string kAaa1 = "0000aaa1-0000-1000-8000-00805f9b34fb";
const std::string kAaa2 = "0000aaa2-0000-1000-8000-00805f9b34fb";

class LinkTest : public LinkFixture {
protected:
    // Empty fields leave the choice of service and characteristics to the link. The call is
    // written with its full namespace because this member's name would otherwise hide it.
    Outcome<void> connect(LinkRequest request = {kDeviceId, {}, {}, {}}) { return run(brevanta::bluetooth::connect(request)); }
};

TEST_F(LinkTest, ConnectFillsTheLinkAndQueuesNotificationsInOrder) {
    ASSERT_TRUE(connect());
    EXPECT_EQ(device->subscribed, std::vector<std::string>{kFfe2});
    EXPECT_EQ(device->discoveries, 0) << "services it knows are used as they are";
    run(device->notify({0x01}));
    run(device->notify({}));
    // Notifications reach the queue through a pump on the pool. Without this wait receive_data
    // could find the queue empty and read the characteristic instead, which the check of reads at
    // the end rules out.
    ASSERT_TRUE(eventually([&] { return slots().queued == 2; }));
    auto first = run(receive_data());
    ASSERT_TRUE(first);
    EXPECT_EQ(*first.value(), (Bytes{0x01}));
    auto second = run(receive_data());
    ASSERT_TRUE(second);
    EXPECT_EQ(*second.value(), Bytes{}) << "an empty notification is a unit of its own";
    EXPECT_EQ(device->reads, 0);
}

// The id differs from kDeviceId in case alone, and the lookup still fails before any connection is
// tried.
TEST_F(LinkTest, DevicesAreFoundByTheirExactIdOnly) {
    auto lower = connect({"aa:bb:cc:dd:ee:01", {}, {}, {}});
    ASSERT_FALSE(lower);
    EXPECT_EQ(lower.error(), "Device aa:bb:cc:dd:ee:01 not found in adapter cache. Please scan first and retry");
    EXPECT_EQ(device->connects, 0);
}

// Subscribing comes after the device is connected, so its failure has to undo a live connection
// and not just report an error.
TEST_F(LinkTest, AFailedPipelineDisconnectsTheDeviceAndClearsTheLink) {
    device->subscribe_script.set({Script::fails("refused")});
    auto linked = connect();
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), "Subscribe error: refused");
    EXPECT_GE(device->disconnects, 1);
    EXPECT_FALSE(device->connected);
    EXPECT_TRUE(link_empty());
}

// The second request names another device and comes with no disconnect in between, so connect
// itself has to take the old link down.
TEST_F(LinkTest, ASecondConnectReplacesTheFirstLink) {
    auto other = std::make_shared<FakePeripheral>("AA:BB:CC:DD:EE:02");
    adapter->add(other);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(connect({"AA:BB:CC:DD:EE:02", {}, {}, {}}));
    EXPECT_FALSE(device->connected) << "the first device was disconnected";
    EXPECT_TRUE(other->connected);
    // The old device speaks first on purpose: if its pump still ran, 0x0A would be queued ahead of
    // 0x0B and the receive below would return it.
    run(device->notify({0x0A}));
    run(other->notify({0x0B}));
    // At least one, not exactly one, so a stray unit from the old device fails the value check
    // below and not this wait.
    ASSERT_TRUE(eventually([&] { return slots().queued >= 1; }));
    EXPECT_EQ(*run(receive_data()).value(), (Bytes{0x0B})) << "the old pump was aborted";
}

TEST_F(LinkTest, ARequestedServiceMustMatchInFullForm) {
    // No error means the request must succeed; otherwise the text has to match exactly.
    struct Case {
        std::optional<std::string> requested;
        std::optional<std::string> error;
    };
    // Requests are taken literally: the short form and the braced form do not match FFE0. An empty
    // string counts as a request that finds nothing, while nullopt means no request and falls back
    // to the default.
    const Case cases[] = {
        {"FFE0", "Service UUID FFE0 not found"},
        {"{0000FFE0-0000-1000-8000-00805F9B34FB}", "Service UUID {0000FFE0-0000-1000-8000-00805F9B34FB} not found"},
        {"", "Service UUID  not found"},
        {kFfe0, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& each : cases) {
        auto chosen = select_service_candidates(default_services(), each.requested);
        EXPECT_EQ(chosen.ok(), !each.error) << each.requested.value_or("none");
        if (each.error && !chosen) {
            EXPECT_EQ(chosen.error(), *each.error);
        }
    }
    const std::vector<ServiceInfo> others = {ServiceInfo{kAaa0, {}}, ServiceInfo{"0000bbb0-0000-1000-8000-00805f9b34fb", {}}};
    EXPECT_EQ(select_service_candidates(others, std::nullopt).value().size(), 2u) << "no default service: all of them";
}

TEST_F(LinkTest, CharacteristicsAreChosenByUuidThenByProperties) {
    struct Case {
        const char* what;
        std::vector<ServiceInfo> services;
        // The first pair is what the caller asks for, the second what must be chosen; nullopt
        // there means that the role stays empty.
        std::optional<std::string> tx, rx;
        std::optional<std::string> want_tx, want_rx;
    };
    const auto write = property::Write;
    const auto notify = property::Notify;
    // The two missing-TX rows differ only in RX. With FFE2 present, RX is found by UUID, the
    // fallback by properties does not run and TX stays empty. With AAA2 in its place, RX is not
    // found by UUID, so the fallback runs for both roles and gives AAA1 for TX and AAA2 for RX. In
    // the last row the upper-case requests match lower-case UUIDs, each in a different service.
    const Case cases[] = {
        {"defaults by uuid", default_services(), {}, {}, kFfe1, kFfe2},
        {"one characteristic, both roles",
         {ServiceInfo{kFfe0, {characteristic(kFfe1, write | notify)}}}, {}, {}, kFfe1, kFfe1},
        {"by properties",
         {ServiceInfo{kAaa0, {characteristic(kAaa1, notify), characteristic(kAaa2, property::WriteWithoutResponse)}}},
         {}, {}, kAaa2, kAaa1},
        {"requested TX missing, RX found: no fallback for TX",
         {ServiceInfo{kFfe0, {characteristic(kAaa1, write), characteristic(kFfe2, notify)}}}, kFfe1, {}, std::nullopt, kFfe2},
        {"requested TX missing, RX not found: the fallback fills TX too",
         {ServiceInfo{kFfe0, {characteristic(kAaa1, write), characteristic(kAaa2, notify)}}}, kFfe1, {}, kAaa1, kAaa2},
        {"TX from the first service, RX from the second",
         {ServiceInfo{kAaa0, {characteristic(kAaa1, write)}}, ServiceInfo{kFfe0, {characteristic(kFfe2, notify)}}},
         upper(kAaa1), upper(kFfe2), upper(kAaa1), upper(kFfe2)},
    };
    for (const auto& each : cases) {
        const auto chosen = choose_characteristics(each.services, each.tx, each.rx);
        // Both sides are put in upper case so that only the choice counts, and the optional keeps
        // "none chosen" apart from any UUID.
        EXPECT_EQ(chosen.tx ? std::optional(upper(chosen.tx->uuid)) : std::nullopt,
                  each.want_tx ? std::optional(upper(*each.want_tx)) : std::nullopt)
            << each.what;
        EXPECT_EQ(chosen.rx ? std::optional(upper(chosen.rx->uuid)) : std::nullopt,
                  each.want_rx ? std::optional(upper(*each.want_rx)) : std::nullopt)
            << each.what;
    }
}

TEST_F(LinkTest, DisconnectTriesTwiceAtMostAndAlwaysClears) {
    ASSERT_TRUE(connect());
    // Capture starts after connect, so the lines checked below come from the disconnect.
    LogCapture log;
    // The first attempt hangs until the fixture's 400 ms limit, the retry fails at once. Neither
    // succeeds, yet the link must end up empty.
    device->disconnect_script.set({Script::hang(), Script::fails("busy")});
    run(brevanta::bluetooth::disconnect());
    EXPECT_EQ(device->disconnects, 2);
    EXPECT_TRUE(log.has_line_ending("Disconnect timeout, retrying once with timeout"));
    EXPECT_TRUE(log.has_line_ending("Disconnect retry failed: busy"));
    EXPECT_TRUE(link_empty());
}

TEST_F(LinkTest, AStaleLinkIsClearedByTheStatusQuery) {
    struct Case {
        Script query;
        bool connected;
        // Null marks the healthy row, where the query answers true and the link is kept.
        const char* warning;
    };
    // One row each for a healthy link, a device that says it is not connected, a query that fails,
    // and one that hangs until the 300 ms limit.
    const Case cases[] = {
        {Script::ok(), true, nullptr},
        {Script::ok(), false, "BLE get_connection_status detected stale connection, clearing state"},
        {Script::fails("gone"), true, "BLE get_connection_status failed, clearing state: gone"},
        {Script::hang(), true, "BLE get_connection_status timed out, clearing stale state"},
    };
    for (const auto& each : cases) {
        // Connecting again in each row is needed because the rows with a warning leave the link
        // empty.
        ASSERT_TRUE(connect());
        LogCapture log;
        // Set after connect, which would otherwise overwrite the flag.
        device->connected = each.connected;
        device->state_script.set({each.query});
        const bool answered = run(get_connection_status());
        // Puts a working answer back, so the next row's connect and the fixture's own clearing do
        // not meet this row's failure.
        device->state_script.set({Script::ok()});
        EXPECT_EQ(answered, each.warning == nullptr);
        if (each.warning) {
            EXPECT_TRUE(log.has_line_ending(each.warning)) << each.warning;
            EXPECT_TRUE(link_empty()) << each.warning;
        }
    }
}

TEST_F(LinkTest, AFailedWriteAnswersAndClearsTheLinkInTheBackground) {
    // Sent before any connect, to cover a write without a link.
    EXPECT_EQ(run(send_data({0x01})).error(), "No connected device");
    ASSERT_TRUE(connect());
    ASSERT_TRUE(run(send_data({0x01, 0x02})));
    ASSERT_EQ(device->written().size(), 1u);
    EXPECT_EQ(device->written()[0].type, WriteType::WithResponse);
    device->write_script.set({Script::fails("gatt")});
    EXPECT_EQ(run(send_data({0x03})).error(), "Send data error: gatt");
    // The error is answered before the link is cleared, so the empty state has to be waited for
    // and cannot be checked at once.
    EXPECT_TRUE(eventually([&] { return link_empty(); }));
}

TEST_F(LinkTest, AReadOnlyEndsTheLinkWhenTheDeviceIsGone) {
    ASSERT_TRUE(connect());
    EXPECT_EQ(*run(receive_data()).value(), (Bytes{0xAB})) << "nothing queued: the characteristic is read";
    device->read_script.set({Script::fails("read")});
    // Success holding an empty optional means no data this time; the caller may ask again, and the
    // link stays up.
    EXPECT_FALSE(run(receive_data()).value().has_value()) << "still connected: nothing this time";
    device->connected = false;
    EXPECT_EQ(run(receive_data()).error(), "Device disconnected");
    // Checked without waiting, unlike after a failed write: here the link is already empty when
    // the error is answered.
    EXPECT_TRUE(link_empty());
}

}  // namespace
