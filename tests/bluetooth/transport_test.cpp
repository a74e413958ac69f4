// The Bluetooth connection of the transport layer: its connect under the manager's limits,
// its receive task and its close.
#include "bluetooth/connect.hpp"
#include "bluetooth/link_fixture.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace zelvoft::test;
using namespace std::chrono_literals;
using brevanta::transport::BluetoothTransport;
using brevanta::transport::TransportConfig;
using brevanta::transport::TransportError;

// What a connection's read loop handed on.
struct Delivered {
    // Guards both vectors below, which the two callbacks fill while the test thread polls them.
    std::mutex mutex;
    std::vector<std::pair<Bytes, std::uint32_t>> units;
    std::vector<bool> states;

    // The lambda keeps a bare pointer to this object, so a Delivered must outlive the read loop it
    // is handed to. It drops the record stamp and keeps the bytes with their number.
    brevanta::transport::DataCallback on_data() {
        return [this](Bytes bytes, brevanta::ansi::RecordStamp, std::uint32_t id) {
            std::lock_guard lock(mutex);
            units.emplace_back(std::move(bytes), id);
        };
    }
    brevanta::transport::StatusCallback on_status() {
        return [this](bool state) {
            std::lock_guard lock(mutex);
            states.push_back(state);
        };
    }
    // Takes the lock itself, so it must not be called by code that already holds the mutex:
    // std::mutex cannot be locked twice by one thread.
    std::size_t unit_count() {
        std::lock_guard lock(mutex);
        return units.size();
    }
    // Returns a copy made under the lock, which the caller can compare while callbacks may still
    // be adding states.
    std::vector<bool> reported() {
        std::lock_guard lock(mutex);
        return states;
    }
};

class BluetoothTransportTest : public LinkFixture {
protected:
    // Builds a configuration that names a device and leaves the other four Bluetooth settings
    // empty, then drives the connect to its end. The answer holds either the open transport or the
    // error, so callers check which one before they use it.
    std::variant<std::shared_ptr<brevanta::transport::Transport>, TransportError> connect_link(
        std::string device_id = kDeviceId) {
        TransportConfig config;
        config.source = brevanta::transport::DataSource::Bluetooth;
        config.bluetooth = brevanta::transport::BluetoothConnectConfig{std::move(device_id), {}, {}, {}, {}};
        return run(brevanta::transport::connect_bluetooth_link(config));
    }
    // For tests that need an open link. The EXPECT records a failure but does not stop, so after a
    // failed connect std::get throws std::bad_variant_access and ends the test there.
    std::shared_ptr<brevanta::transport::Transport> connected() {
        auto outcome = connect_link();
        EXPECT_TRUE(std::holds_alternative<std::shared_ptr<brevanta::transport::Transport>>(outcome));
        return std::get<std::shared_ptr<brevanta::transport::Transport>>(outcome);
    }
};

// Runs the same exchange over two connections in turn. In both, the bytes 1, 2 and 3 must arrive
// numbered 0, 1 and 2; a counter that ran on would number the second round 3, 4 and 5.
TEST_F(BluetoothTransportTest, EachConnectionNumbersItsNotificationsFromZero) {
    for (int connection = 0; connection < 2; ++connection) {
        auto link = connected();
        Delivered delivered;
        run(link->start_read_loop(delivered.on_data(), delivered.on_status()));
        ASSERT_TRUE(eventually([&] { return link->is_connected(); }));
        for (std::uint8_t value = 1; value <= 3; ++value) run(device->notify({value}));
        ASSERT_TRUE(eventually([&] { return delivered.unit_count() == 3; }));
        {
            // Locks directly because the loop indexes units in place. The wait above has already
            // made sure that three elements exist.
            std::lock_guard lock(delivered.mutex);
            for (std::uint32_t i = 0; i < 3; ++i) {
                EXPECT_EQ(delivered.units[i].first, Bytes{static_cast<std::uint8_t>(i + 1)});
                EXPECT_EQ(delivered.units[i].second, i);
            }
        }
        EXPECT_EQ(device->reads, 0) << "the receive task never reads the characteristic";
        run(link->disconnect());
        EXPECT_FALSE(link->is_connected());
        // The close asked for by the test adds no false to the list, unlike the lost link in
        // ALostLinkIsReportedOnceAndEndsTheReceiveTask.
        EXPECT_EQ(delivered.reported(), std::vector<bool>{true});
    }
}

// Calls send without any start_read_loop before it. send answers an optional error, so an empty
// result means that the bytes went out.
TEST_F(BluetoothTransportTest, ANewConnectionTakesSendsBeforeItsReceiveTaskRuns) {
    auto link = connected();
    EXPECT_TRUE(link->is_connected());
    EXPECT_FALSE(run(link->send({0x01})).has_value());
}

TEST_F(BluetoothTransportTest, ALostLinkIsReportedOnceAndEndsTheReceiveTask) {
    auto link = connected();
    Delivered delivered;
    run(link->start_read_loop(delivered.on_data(), delivered.on_status()));
    ASSERT_TRUE(eventually([&] { return link->is_connected(); }));
    // A second running loop would report its own true, and the list checked below could no longer
    // be exactly true, false.
    run(link->start_read_loop(delivered.on_data(), delivered.on_status()));  // a second start does nothing
    // Clears the flag on the fake device without calling disconnect, so the receive task has to
    // notice the loss on its own.
    device->connected = false;
    ASSERT_TRUE(eventually([&] { return delivered.reported().size() == 2; }));
    EXPECT_EQ(delivered.reported(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(link->is_connected());
    EXPECT_TRUE(link_empty());
}

TEST_F(BluetoothTransportTest, AFailedConnectIsCleanedUpAndAnswersItsCause) {
    LogCapture log;
    // Scripted before the connect starts, because the connect is what uses it up. The word
    // "refused" must then turn up both in the returned error and in the log.
    device->connect_script.set({Script::fails("refused")});
    auto failed = connect_link();
    ASSERT_TRUE(std::holds_alternative<TransportError>(failed));
    EXPECT_EQ(std::get<TransportError>(failed).display(), "连接失败: Connect error: refused");
    EXPECT_TRUE(log.has_line_ending("TransportManager: 蓝牙底层连接失败: Connect error: refused"));
    // The three None values are settings that connect_link leaves empty.
    EXPECT_TRUE(log.has_line_ending("TransportManager: 蓝牙参数 device_id=AA:BB:CC:DD:EE:01 service_uuid=None rx=None tx=None"));
    EXPECT_TRUE(link_empty());
}

// The device never answers the connect, so the test ends only because the connect gives up by
// itself. The returned error and the log line both name the 1500 ms limit.
TEST_F(BluetoothTransportTest, AHangingConnectIsAbandonedAtItsLimit) {
    LogCapture log;
    device->connect_script.set({Script::hang()});
    auto failed = connect_link();
    ASSERT_TRUE(std::holds_alternative<TransportError>(failed));
    EXPECT_EQ(std::get<TransportError>(failed).display(), "连接失败: 蓝牙连接超时(1500ms)");
    EXPECT_TRUE(log.has_line_ending("TransportManager: 蓝牙连接超时(1500ms)"));
    EXPECT_TRUE(link_empty());
}

TEST_F(BluetoothTransportTest, AHangingCloseIsCutShortAndStillEndsTheConnection) {
    auto link = connected();
    Delivered delivered;
    run(link->start_read_loop(delivered.on_data(), delivered.on_status()));
    ASSERT_TRUE(eventually([&] { return link->is_connected(); }));
    LogCapture log;
    device->disconnect_script.set({Script::hang()});
    // One attempt of 1000 ms fits within the 1500 ms named in the expected log line, while two
    // need 2000 ms, so the overall limit is what ends the close.
    link_timing().disconnect_attempt = 1000ms;  // two attempts outlast the close's limit
    run(link->disconnect());
    EXPECT_FALSE(link->is_connected());
    EXPECT_TRUE(log.has_line_ending("BluetoothTransport: disconnect timeout(1500ms), force close state"));
    EXPECT_EQ(delivered.reported(), std::vector<bool>{true}) << "a stopped task reports nothing more";
}

TEST_F(BluetoothTransportTest, AFailedSendIsASendFailure) {
    auto link = connected();
    // Set after connected(), so the failure meets the send and not the connect. It comes back as a
    // value in the optional, with the cause "gatt" at the end of its text.
    device->write_script.set({Script::fails("gatt")});
    const auto failure = run(link->send({0x01}));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->display(), "发送失败: Send data error: gatt");
}

}  // namespace
