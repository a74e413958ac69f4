// The transport manager: one connection per source, the active source, the close-first rule,
// abandoned closes and the refusals of connect.
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include "support/log_capture.hpp"
#include "support/pty_pair.hpp"
#include "transport/coroutine_runner.hpp"
#include "transport/fake_transport.hpp"
#include "transport/manager.hpp"
#include "transport/serial_transport.hpp"

namespace {

using brevanta::transport::DataSource;
using brevanta::transport::SerialConfig;
using brevanta::transport::TransportConfig;
using brevanta::transport::TransportManager;
using zelvoft::test::FakeTransport;
using zelvoft::test::run_to_end;
using namespace std::chrono_literals;

// Wraps the manager's coroutines in blocking calls, so that a test reads as a plain sequence.
// Members are destroyed in reverse order: the manager goes before the pool its coroutines run on,
// and the log capture goes last.
class ManagerTest : public ::testing::Test {
protected:
    ManagerTest() : manager_(timing()) {}

    static brevanta::transport::ManagerTiming timing() {
        brevanta::transport::ManagerTiming t;
        // Short enough to wait out in a test; the value appears in the log line that the hanging
        // close is checked against.
        t.close_limit = 200ms;
        return t;
    }

    // An empty result means success, so the tests write ASSERT_FALSE around a connect that has to
    // work.
    std::optional<brevanta::transport::TransportError> connect(TransportConfig config) {
        return run_to_end(pool_.get_executor(), manager_.connect(std::move(config)));
    }
    std::optional<brevanta::transport::TransportError> connect_serial(SerialConfig serial) {
        return connect(TransportConfig{DataSource::Serial, std::move(serial), std::nullopt});
    }
    // The "AA" is only there to make the settings complete: links from hand_out come in their
    // prepared order, whatever the configuration says.
    std::optional<brevanta::transport::TransportError> connect_bluetooth() {
        return connect(TransportConfig{DataSource::Bluetooth, std::nullopt, brevanta::transport::BluetoothConnectConfig{"AA"}});
    }
    void disconnect(std::optional<DataSource> source) { run_to_end(pool_.get_executor(), manager_.disconnect(source)); }
    // Closes both sources by name, because a disconnect without a source takes only the active one
    // and could leave the other open.
    void TearDown() override {
        disconnect(DataSource::Serial);
        disconnect(DataSource::Bluetooth);
    }

    zelvoft::test::LogCapture log_;
    boost::asio::thread_pool pool_{2};
    TransportManager manager_;
};

TEST_F(ManagerTest, AConnectClosesTheSourcesEarlierConnectionFirst) {
    auto first = std::make_shared<FakeTransport>();
    auto second = std::make_shared<FakeTransport>();
    manager_.set_bluetooth_connect(zelvoft::test::hand_out({first, second}));
    ASSERT_FALSE(connect_bluetooth());
    ASSERT_FALSE(connect_bluetooth());
    // The second connect closed the first link by itself; the test never asked for a disconnect.
    EXPECT_EQ(first->disconnects, 1);
    EXPECT_EQ(manager_.get(DataSource::Bluetooth), second);
    EXPECT_TRUE(log_.has_line_ending("TransportManager: Bluetooth 连接已断开"));

    // A connect that then fails has already closed the one before.
    EXPECT_EQ(connect_bluetooth()->display(), "连接失败: no device");
    EXPECT_EQ(second->disconnects, 1);
    // There is no way back to the earlier link: it is closed, its place is empty and, with no
    // other source open, nothing is active.
    EXPECT_EQ(manager_.get(DataSource::Bluetooth), nullptr);
    EXPECT_EQ(manager_.active(), std::nullopt);
}

TEST_F(ManagerTest, TheActiveSourceFollowsTheLatestConnectAndPassesOnWhenItGoes) {
    zelvoft::test::PtyPair device;
    auto bluetooth = std::make_shared<FakeTransport>();
    manager_.set_bluetooth_connect(zelvoft::test::hand_out({bluetooth}));
    // Serial is connected first, so that Bluetooth, as the later one, becomes active and an empty
    // source then stands for it.
    ASSERT_FALSE(connect_serial(SerialConfig{device.slave_path(), 9600, 8, 1, 0}));
    ASSERT_FALSE(connect_bluetooth());
    EXPECT_EQ(manager_.active(), DataSource::Bluetooth);
    EXPECT_EQ(manager_.get(std::nullopt), bluetooth);

    // Closes only the active Bluetooth link. The serial link stays open and becomes the active
    // one, so the next call without a source reaches that.
    disconnect(std::nullopt);
    EXPECT_EQ(bluetooth->disconnects, 1);
    EXPECT_EQ(manager_.active(), DataSource::Serial);
    EXPECT_TRUE(manager_.is_connected(std::nullopt));

    disconnect(std::nullopt);
    EXPECT_EQ(manager_.active(), std::nullopt);
    EXPECT_FALSE(manager_.is_connected(std::nullopt));
    // Has to be checked before the third disconnect: closing the last link does not write this
    // line, only a call that finds no active source does.
    EXPECT_FALSE(log_.has_line_ending("TransportManager: 全部连接已断开"));
    disconnect(std::nullopt);
    EXPECT_TRUE(log_.has_line_ending("TransportManager: 全部连接已断开"));
}

TEST_F(ManagerTest, AHangingCloseIsAbandonedAtTheLimit) {
    auto stuck = std::make_shared<FakeTransport>();
    // The fake link now waits an hour in its close, far beyond the manager's 200 ms, so the
    // disconnect below can only return by giving up on it.
    stuck->hangs_on_disconnect = true;
    manager_.set_bluetooth_connect(zelvoft::test::hand_out({stuck}));
    ASSERT_FALSE(connect_bluetooth());
    disconnect(DataSource::Bluetooth);
    // The manager lets go of the link even though its close never finished, so the source is free
    // for a new connect.
    EXPECT_EQ(manager_.get(DataSource::Bluetooth), nullptr);
    EXPECT_TRUE(stuck->connected) << "the abandoned close ran no step after the one it waited in";
    EXPECT_TRUE(log_.has_line_ending("TransportManager: Bluetooth close timeout(200ms), force clear"));
    EXPECT_TRUE(log_.has_line_ending("TransportManager: Bluetooth 连接已断开"));
}

TEST_F(ManagerTest, RefusesWhatItCannotConnect) {
    struct Case {
        TransportConfig config;
        const char* answer;
    };
    // The rows fail at different stages: a source that is not supported, settings that are
    // missing, a name that is empty once trimmed, and a device that cannot be opened. Bluetooth is
    // refused like an unsupported source because this test sets no connect function for it.
    const Case cases[] = {
        {TransportConfig{DataSource::WiFi}, "其他错误: 暂不支持此数据源类型"},
        {TransportConfig{DataSource::Http}, "其他错误: 暂不支持此数据源类型"},
        {TransportConfig{DataSource::Serial}, "连接失败: Missing serial config"},
        {TransportConfig{DataSource::Serial, SerialConfig{" \t ", 9600, 8, 1, 0}}, "连接失败: 串口端口不能为空"},
        {TransportConfig{DataSource::Serial, SerialConfig{"/dev/zelvoft-missing", 9600, 8, 1, 0}},
         "连接失败: 打开串口失败: No such file or directory"},
        {TransportConfig{DataSource::Bluetooth, std::nullopt, brevanta::transport::BluetoothConnectConfig{"AA"}},
         "其他错误: 暂不支持此数据源类型"},
    };
    for (const auto& c : cases) {
        const auto failure = connect(c.config);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->display(), c.answer);
        // A refused connect must not become the active source, or later calls without a source
        // would aim at a link that does not exist.
        EXPECT_EQ(manager_.active(), std::nullopt);
    }
}

// The earlier link is closed before the settings are looked at, so even a request that can never
// succeed ends the connection that was open.
TEST_F(ManagerTest, ASerialConnectWithoutSettingsStillClosesTheOpenSerialLink) {
    zelvoft::test::PtyPair device;
    ASSERT_FALSE(connect_serial(SerialConfig{device.slave_path(), 9600, 8, 1, 0}));
    EXPECT_EQ(connect(TransportConfig{DataSource::Serial})->display(), "连接失败: Missing serial config");
    EXPECT_EQ(manager_.get(DataSource::Serial), nullptr);
    EXPECT_TRUE(log_.has_line_ending("TransportManager: Serial 连接已断开"));
}

TEST_F(ManagerTest, ASerialConnectOpensTheTrimmedNameWithTheLineSettings) {
    zelvoft::test::PtyPair device;
    // The blanks around the path must not reach the device name, as the state and log checks below
    // show. 43000 is not one of the standard baud rates, so reading it back from the terminal
    // shows that the rate was set as given and not moved to a nearby standard one.
    ASSERT_FALSE(connect_serial(SerialConfig{" " + device.slave_path() + " ", 43000, 7, 2, 2}));
    EXPECT_EQ(device.current_baud(), 43000u);
    // The manager hands out the general transport type; the cast is needed to reach state(), and
    // it also proves that a real serial link was made.
    const auto link = std::dynamic_pointer_cast<brevanta::transport::SerialTransport>(manager_.get(DataSource::Serial));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->state().port, device.slave_path());
    EXPECT_TRUE(link->is_connected());
    EXPECT_TRUE(log_.has_line_ending("串口 " + device.slave_path() + " 已打开 open_path=" + device.slave_path() +
                                     " baud=43000 fmt=7-2-2"));
    EXPECT_TRUE(log_.has_line_ending("TransportManager: 串口连接成功"));

    disconnect(DataSource::Serial);
    // The test's own pointer keeps the link alive after the manager has dropped it, so that it can
    // still be asked whether it was really closed.
    EXPECT_FALSE(link->is_connected());
    EXPECT_TRUE(log_.has_line_ending("串口 " + device.slave_path() + " 已关闭"));
}

}  // namespace
