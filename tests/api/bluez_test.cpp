// The link on BlueZ, against the python-dbusmock BlueZ template on a private bus: the
// Bluetooth commands from scan to disconnect, with the events the page receives.
#include <gtest/gtest.h>

#include "api/bluetooth_commands.hpp"
#include "desktop/command_table.hpp"
#include "bluetooth/link_state.hpp"
#include "bluetooth/mock_bluez.hpp"
#include "bluetooth/platforms/linux/bluez_bus.hpp"
#include "bluetooth/platforms/linux/bluez_central.hpp"
#include "support/app_fixture.hpp"
#include "transport/coroutine_runner.hpp"
#include "transport/manager.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

namespace {

using zelvoft::Json;
using zelvoft::test::eventually;
using namespace std::chrono_literals;

constexpr const char* kAddress = "C4:7F:51:00:00:2A";

struct Answer {
    bool resolved;
    Json value;
};

class BluezLinkTest : public ::testing::Test {
protected:
    BluezLinkTest() {
        bluez_.add_adapter();
        brevanta::bluetooth::use_central(brevanta::bluetooth::platforms::bluez::make_bluez_central());
        subscription_ = fixture_.app().events().subscribe([this](const std::string& name, const Json& payload) {
            std::lock_guard lock(mutex_);
            events_.push_back({name, payload});
        });
    }
    ~BluezLinkTest() override {
        call(zelvoft::disconnect_bluetooth_command, "disconnect_bluetooth", Json::object());
        fixture_.app().events().unsubscribe(subscription_);
        brevanta::bluetooth::use_central(nullptr);
    }

    Answer call(zelvoft::AsyncCommand entry, const char* name, Json arguments) {
        return zelvoft::test::run_to_end(fixture_.app().runtime().executor(), run(entry, name, std::move(arguments)));
    }
    boost::asio::awaitable<Answer> run(zelvoft::AsyncCommand entry, const char* name, Json arguments) {
        auto result = co_await entry(fixture_.app(), zelvoft::CommandArgs(name, std::move(arguments)));
        if (!result) co_return Answer{false, Json(result.error())};
        co_return Answer{true, result.value()};
    }

    std::vector<Json> events(const std::string& name) {
        std::lock_guard lock(mutex_);
        std::vector<Json> chosen;
        for (const auto& [each, payload] : events_) {
            if (each == name) chosen.push_back(payload);
        }
        return chosen;
    }

    zelvoft::test::MockBluez bluez_;
    zelvoft::test::AppFixture fixture_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, Json>> events_;
    zelvoft::EventBus::Subscription subscription_ = 0;
};

TEST_F(BluezLinkTest, ScanConnectSendReceiveAndDisconnect) {
    // Scan: a device that appears while the discovery runs is listed; the stop ends the scan,
    // whose own stop then finds no discovery running and still sends the final list.
    auto scanning = boost::asio::co_spawn(fixture_.app().runtime().executor(),
                                          run(zelvoft::scan_bluetooth_stream_command, "scan_bluetooth_stream",
                                              Json{{"durationSecs", 60}}),
                                          boost::asio::use_future);
    ASSERT_TRUE(eventually([&] { return bluez_.calls("/org/bluez/hci0", "StartDiscovery") == 1; }));
    const auto device = bluez_.add_device(kAddress, " Vork Sensor ");
    ASSERT_TRUE(eventually([&] { return !events("bluetooth_scan_update").empty(); }));
    EXPECT_EQ(events("bluetooth_scan_update").front().dump(),
              R"([{"name":"Vork Sensor","id":"C4:7F:51:00:00:2A","address":"C4:7F:51:00:00:2A","rssi":-79,"services":[]}])");
    EXPECT_TRUE(call(zelvoft::stop_bluetooth_scan_command, "stop_bluetooth_scan", Json::object()).resolved);
    ASSERT_EQ(scanning.wait_for(30s), std::future_status::ready);
    const auto scanned = scanning.get();
    EXPECT_TRUE(scanned.resolved) << scanned.value.dump();
    EXPECT_EQ(events("bluetooth_scan_update").back(), events("bluetooth_scan_update").front());

    // Connect through the transport core; the receive task then reports the link.
    const auto connected = call(zelvoft::connect_bluetooth_command, "connect_bluetooth",
                                Json{{"config", {{"device_id", kAddress}, {"service_uuid", ""}}}});
    ASSERT_TRUE(connected.resolved) << connected.value.dump();
    ASSERT_TRUE(eventually([&] { return call(zelvoft::get_bluetooth_status_command, "get_bluetooth_status", Json::object()).value == true; }));
    EXPECT_EQ(bluez_.calls(zelvoft::test::MockBluez::rx_path(device), "StartNotify"), 1u);

    // Send: written to FFE1 without response.
    const auto sent = call(zelvoft::send_bluetooth_data_command, "send_bluetooth_data", Json{{"data", "01 02 0a"}, {"sendHex", true}});
    ASSERT_TRUE(sent.resolved) << sent.value.dump();
    EXPECT_EQ(bluez_.written(zelvoft::test::MockBluez::tx_path(device), "WriteValue"),
              (std::vector<std::vector<std::uint8_t>>{{0x01, 0x02, 0x0A}}));

    // Receive: a Value change of FFE2 becomes the connection's first record.
    bluez_.notify(device, {0xCE, 0xDE, 0x02});
    ASSERT_TRUE(eventually([&] { return !events("bluetooth_data").empty(); }));
    EXPECT_EQ(events("bluetooth_data").front(), "CEDE02");
    const auto record = events("transport_data").front();
    EXPECT_EQ(record["source"], 1);
    EXPECT_EQ(record["id"], 0);
    EXPECT_EQ(record["direction"], "rx");

    // Disconnect.
    EXPECT_TRUE(call(zelvoft::disconnect_bluetooth_command, "disconnect_bluetooth", Json::object()).resolved);
    EXPECT_EQ(events("bluetooth_disconnect").size(), 1u);
    EXPECT_GE(bluez_.calls(device, "Disconnect"), 1u);
    EXPECT_EQ(call(zelvoft::get_bluetooth_status_command, "get_bluetooth_status", Json::object()).value, false);
    EXPECT_EQ(call(zelvoft::receive_bluetooth_data_command, "receive_bluetooth_data", Json::object()).value,
              "No connected device");
}

// BlueZ keeps one discovery per client: with another program discovering, the adapter stays
// discovering after our stop, and the scan's own closing stop is refused as "No discovery
// started". Our discovery has ended all the same: the stream sends its list and answers null.
TEST_F(BluezLinkTest, AStreamedScanEndsWithItsListWhileAnotherProgramDiscovers) {
    bluez_.another_client_discovers();
    auto scanning = boost::asio::co_spawn(fixture_.app().runtime().executor(),
                                          run(zelvoft::scan_bluetooth_stream_command, "scan_bluetooth_stream",
                                              Json{{"durationSecs", 60}}),
                                          boost::asio::use_future);
    ASSERT_TRUE(eventually([&] { return bluez_.calls("/org/bluez/hci0", "StartDiscovery") == 1; }));
    bluez_.add_device(kAddress, "Vork Sensor");
    ASSERT_TRUE(eventually([&] { return !events("bluetooth_scan_update").empty(); }));
    EXPECT_TRUE(call(zelvoft::stop_bluetooth_scan_command, "stop_bluetooth_scan", Json::object()).resolved);
    ASSERT_EQ(scanning.wait_for(30s), std::future_status::ready);
    const auto scanned = scanning.get();
    EXPECT_TRUE(scanned.resolved) << scanned.value.dump();
    EXPECT_EQ(scanned.value, Json());
    const auto updates = events("bluetooth_scan_update");
    ASSERT_GE(updates.size(), 2u);
    EXPECT_EQ(updates.back(), updates.front());
}

// BlueZ publishes a characteristic's Value after our own read as well as on a notification,
// and for every characteristic of the device: only the notify characteristic's notifications
// become received data, never the echo of a read.
TEST_F(BluezLinkTest, AReadWhileNotificationsRunIsAnsweredOnceAndOnlyNotificationsAreReceived) {
    const auto device = bluez_.add_device(kAddress, "Vork Sensor");
    const auto connected = call(zelvoft::connect_bluetooth_command, "connect_bluetooth",
                                Json{{"config", {{"device_id", kAddress}, {"service_uuid", ""}}}});
    ASSERT_TRUE(connected.resolved) << connected.value.dump();
    ASSERT_TRUE(eventually([&] { return call(zelvoft::get_bluetooth_status_command, "get_bluetooth_status", Json::object()).value == true; }));

    bluez_.notify(device, {0x01});
    ASSERT_TRUE(eventually([&] { return events("bluetooth_data").size() == 1; }));
    bluez_.change_value(zelvoft::test::MockBluez::tx_path(device), {0x7E});
    EXPECT_EQ(call(zelvoft::receive_bluetooth_data_command, "receive_bluetooth_data", Json::object()).value, "01");
    bluez_.notify(device, {0x02});
    ASSERT_TRUE(eventually([&] { return events("bluetooth_data").size() >= 2; }));
    EXPECT_EQ(events("bluetooth_data"), (std::vector<Json>{"01", "02"}));
}

// A reply is taken on the bus thread and resumes its caller on another thread, which may end
// the call's coroutine while the calling thread is still handing the call over. Many callers
// on more threads than the machine has cores, each starting its next call at once, all get
// their answers (a hand-over that touched the ended coroutine's state crashed here).
TEST(BluezBusTest, CallsFromManyThreadsAtOnceAreAllAnswered) {
    namespace bluez = brevanta::bluetooth::platforms::bluez;
    zelvoft::test::MockBluez mock;
    mock.add_adapter();
    auto opened = bluez::BluezBus::open();
    ASSERT_TRUE(opened) << opened.error();
    const auto bus = opened.value();
    constexpr int kCallers = 32;
    constexpr int kCallsEach = 100;
    std::atomic<int> answered{0};
    boost::asio::thread_pool pool(16);
    for (int caller = 0; caller < kCallers; ++caller) {
        boost::asio::co_spawn(
            pool,
            [&]() -> boost::asio::awaitable<void> {
                for (int call = 0; call < kCallsEach; ++call) {
                    const auto properties = co_await bus->get_all("/org/bluez/hci0", bluez::kAdapterInterface);
                    if (properties && properties.value().contains("Address")) ++answered;
                }
            },
            boost::asio::detached);
    }
    pool.join();
    EXPECT_EQ(answered.load(), kCallers * kCallsEach);
}

TEST_F(BluezLinkTest, ADeviceNoScanFoundCannotBeConnected) {
    const auto failed = call(zelvoft::connect_bluetooth_command, "connect_bluetooth", Json{{"config", {{"device_id", kAddress}}}});
    EXPECT_FALSE(failed.resolved);
    EXPECT_EQ(failed.value, "连接失败: Device C4:7F:51:00:00:2A not found in adapter cache. Please scan first and retry");
}

}  // namespace
