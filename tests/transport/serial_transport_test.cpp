// The serial connection on a pseudo-terminal: its open flag, sends, and a send that has to
// wait while the device is slow to take the bytes.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "support/pty_pair.hpp"
#include "transport/api.hpp"
#include "transport/coroutine_runner.hpp"
#include "transport/manager.hpp"
#include "transport/serial_transport.hpp"

namespace {

using brevanta::async::Task;
using brevanta::transport::Bytes;
using brevanta::transport::DataSource;
using brevanta::transport::SerialConfig;
using brevanta::transport::SerialTransport;
using brevanta::transport::TransportConfig;
using brevanta::transport::TransportManager;
using zelvoft::test::eventually;
using zelvoft::test::run_to_end;
using namespace std::chrono_literals;

class SerialTransportTest : public ::testing::Test {
protected:
    void connect() {
        const auto failure = run_to_end(pool_.get_executor(), TransportManager::instance().connect(TransportConfig{
                                                                   DataSource::Serial, SerialConfig{device_.slave_path(), 115200, 8, 1, 0}}));
        ASSERT_FALSE(failure) << failure->display();
    }
    std::shared_ptr<SerialTransport> link() {
        return std::dynamic_pointer_cast<SerialTransport>(TransportManager::instance().get(DataSource::Serial));
    }
    void TearDown() override { run_to_end(pool_.get_executor(), TransportManager::instance().disconnect(DataSource::Serial)); }

    boost::asio::thread_pool pool_{2};
    zelvoft::test::PtyPair device_;
};

TEST_F(SerialTransportTest, ANewLinkIsNotConnectedUntilItsPortIsOpen) {
    SerialTransport unopened({device_.slave_path(), 9600, 8, 1, 0});
    EXPECT_FALSE(unopened.is_connected());
    const auto outcome = run_to_end(pool_.get_executor(), unopened.send(Bytes{1, 2}));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->display(), "发送失败: 串口未打开");
    // Closing a link whose tasks never ran only clears its flag.
    run_to_end(pool_.get_executor(), unopened.disconnect());
    EXPECT_FALSE(unopened.is_connected());
}

TEST_F(SerialTransportTest, SendsReachTheDeviceAndAnEmptySendWritesNothing) {
    connect();
    EXPECT_FALSE(run_to_end(pool_.get_executor(), brevanta::transport::api::send(DataSource::Serial, Bytes{})));
    EXPECT_FALSE(run_to_end(pool_.get_executor(), brevanta::transport::api::send(std::nullopt, Bytes{0x41, 0x54, 0x0D, 0x0A})));
    EXPECT_EQ(device_.read_until([](const auto& got) { return got.size() >= 4; }, 10s), (Bytes{0x41, 0x54, 0x0D, 0x0A}));

    run_to_end(pool_.get_executor(), TransportManager::instance().disconnect(DataSource::Serial));
    const auto after = run_to_end(pool_.get_executor(), brevanta::transport::api::send(DataSource::Serial, Bytes{1}));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->display(), "传输层未初始化");
}

// A link busy with one send is still connected: the status answers true, and a second send
// waits its turn instead of being refused as not initialised.
TEST_F(SerialTransportTest, ASendThatOverlapsAnotherWaitsItsTurn) {
    connect();
    const Bytes bulk(1 << 20, 0x55);  // far more than the terminal buffers: the write has to wait
    const Bytes tail{'e', 'n', 'd'};
    std::atomic<int> succeeded{0};
    const auto send = [&](Bytes bytes) -> boost::asio::awaitable<void> {
        if (!co_await brevanta::transport::api::send(DataSource::Serial, std::move(bytes))) ++succeeded;
    };
    auto first = Task::spawn(pool_.get_executor(), send(bulk));
    // Nothing reads the device yet, so the bulk send stalls once the terminal's buffer is full;
    // bytes waiting in it show that the send has the port.
    ASSERT_TRUE(eventually([&] {
        int waiting = 0;
        return ioctl(device_.master_fd(), FIONREAD, &waiting) == 0 && waiting > 0;
    }));
    ASSERT_FALSE(first.finished()) << "the bulk send should still be writing";
    EXPECT_TRUE(run_to_end(pool_.get_executor(), brevanta::transport::api::is_connected(DataSource::Serial)));
    auto second = Task::spawn(pool_.get_executor(), send(tail));

    Bytes last;
    ASSERT_TRUE(eventually(
        [&] {
            const auto got = device_.read_for(20ms);
            last.insert(last.end(), got.begin(), got.end());
            if (last.size() > 16) last.erase(last.begin(), last.end() - 16);
            return first.finished() && second.finished();
        },
        60s));
    EXPECT_EQ(succeeded, 2);
    const auto rest = device_.read_for(50ms);
    last.insert(last.end(), rest.begin(), rest.end());
    ASSERT_GE(last.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), last.end() - static_cast<std::ptrdiff_t>(tail.size())));
}

// A device that stops reading: the terminal's buffer fills and the send can write no more.
class StalledDeviceTest : public ::testing::Test {
protected:
    void connect(std::chrono::milliseconds write_stall_limit) {
        brevanta::transport::ManagerTiming timing;
        timing.write_stall_limit = write_stall_limit;
        manager_.emplace(timing);
        const auto failure = run_to_end(pool_.get_executor(), manager_->connect(TransportConfig{
                                                                   DataSource::Serial, SerialConfig{device_.slave_path(), 115200, 8, 1, 0}}));
        ASSERT_FALSE(failure) << failure->display();
        link_ = manager_->get(DataSource::Serial);
        run_to_end(pool_.get_executor(), link_->start_read_loop(
                                             [this](Bytes bytes, brevanta::ansi::RecordStamp, std::uint32_t) {
                                                 std::lock_guard lock(mutex_);
                                                 received_.append(bytes.begin(), bytes.end());
                                             },
                                             [](bool) {}));
    }
    // Starts a send far larger than the terminal buffers and waits until it is stuck.
    Task start_stalled_send() {
        auto task = Task::spawn(pool_.get_executor(), [](std::shared_ptr<brevanta::transport::Transport> link,
                                                         std::shared_ptr<std::optional<std::string>> failure)
                                                          -> boost::asio::awaitable<void> {
            if (auto outcome = co_await link->send(Bytes(1 << 20, 0x55))) *failure = outcome->display();
        }(link_, send_failure_));
        EXPECT_TRUE(eventually([&] {
            int waiting = 0;
            return ioctl(device_.master_fd(), FIONREAD, &waiting) == 0 && waiting > 0;
        }));
        return task;
    }
    std::string received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    void TearDown() override {
        if (manager_) run_to_end(pool_.get_executor(), manager_->disconnect(DataSource::Serial));
    }

    boost::asio::thread_pool pool_{2};
    zelvoft::test::PtyPair device_;
    std::optional<TransportManager> manager_;
    std::shared_ptr<brevanta::transport::Transport> link_;
    std::shared_ptr<std::optional<std::string>> send_failure_ = std::make_shared<std::optional<std::string>>();
    std::mutex mutex_;
    std::string received_;
};

TEST_F(StalledDeviceTest, ReadingGoesOnWhileASendWaitsAndTheSendGivesUpAtItsLimit) {
    connect(300ms);
    auto send = start_stalled_send();
    ASSERT_FALSE(send.finished());
    device_.write(std::string_view("still talking\n"));
    ASSERT_TRUE(eventually([&] { return received() == "still talking\n"; }));
    ASSERT_TRUE(eventually([&] { return send.finished(); }));
    EXPECT_EQ(*send_failure_, std::optional<std::string>("发送失败: the port took nothing for 300 ms"));
}

TEST_F(StalledDeviceTest, AClosePassesAWaitingSendAndEndsIt) {
    connect(1h);
    auto send = start_stalled_send();
    ASSERT_TRUE(eventually([&] { return link_->is_connected(); }));
    const auto started = std::chrono::steady_clock::now();
    run_to_end(pool_.get_executor(), manager_->disconnect(DataSource::Serial));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "the close must not wait for the send";
    ASSERT_TRUE(eventually([&] { return send.finished(); }));
    EXPECT_EQ(*send_failure_, std::optional<std::string>("发送失败: 串口未打开"));
}

// A link given a thread of its own, as the application gives each serial link one of its I/O
// threads: reading, line cutting and the records all run there, and the close still ends it.
class LinkOnItsOwnThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        brevanta::transport::ManagerTiming timing;
        // Long enough that a close which hangs fails the test instead of being abandoned.
        timing.close_limit = 1h;
        manager_.emplace(timing);
        manager_->set_serial_link_executor([this] { return boost::asio::any_io_executor(link_thread_.get_executor()); });
        boost::asio::post(link_thread_, [this] { link_thread_id_ = std::this_thread::get_id(); });
        connect();
    }
    void connect() {
        const auto failure = run_to_end(pool_.get_executor(), manager_->connect(TransportConfig{
                                                                   DataSource::Serial, SerialConfig{device_.slave_path(), 115200, 8, 1, 0}}));
        ASSERT_FALSE(failure) << failure->display();
        run_to_end(pool_.get_executor(), manager_->get(DataSource::Serial)
                                             ->start_read_loop(
                                                 [this](Bytes bytes, brevanta::ansi::RecordStamp, std::uint32_t) {
                                                     std::lock_guard lock(mutex_);
                                                     if (std::this_thread::get_id() != link_thread_id_) ++off_thread_;
                                                     received_.append(bytes.begin(), bytes.end());
                                                 },
                                                 [](bool) {}));
    }
    std::string received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    void TearDown() override { run_to_end(pool_.get_executor(), manager_->disconnect(DataSource::Serial)); }

    boost::asio::thread_pool pool_{2};
    boost::asio::thread_pool link_thread_{1};
    std::thread::id link_thread_id_;
    zelvoft::test::PtyPair device_;
    std::optional<TransportManager> manager_;
    std::mutex mutex_;
    std::string received_;
    int off_thread_ = 0;
};

std::string numbered_lines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "line " + std::to_string(i) + " of a device that keeps talking\n";
    return lines;
}

TEST_F(LinkOnItsOwnThreadTest, EveryLineArrivesInOrderOnTheLinksThread) {
    const auto sent = numbered_lines(200);
    device_.write(std::string_view(sent));
    ASSERT_TRUE(eventually([&] { return received().size() >= sent.size(); }));
    EXPECT_EQ(received(), sent);
    std::lock_guard lock(mutex_);
    EXPECT_EQ(off_thread_, 0) << "records were made away from the link's thread";
}

TEST_F(LinkOnItsOwnThreadTest, ACloseWhileLinesStreamEndsBothTasksAndFreesThePort) {
    const auto sent = numbered_lines(80);
    device_.write(std::string_view(sent));
    const auto started = std::chrono::steady_clock::now();
    run_to_end(pool_.get_executor(), manager_->disconnect(DataSource::Serial), 10s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "the close waited for the stream";
    const auto at_close = received();
    EXPECT_EQ(sent.substr(0, at_close.size()), at_close) << "what arrived before the close is out of order";
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(received(), at_close) << "a line arrived after the close answered";
    // The port was given up: the same device opens again and its lines arrive.
    connect();
    device_.write(std::string_view("after the reopen\n"));
    ASSERT_TRUE(eventually([&] { return received().ends_with("after the reopen\n"); }));
}

boost::asio::awaitable<void> take_write_lock(TransportManager& manager, std::optional<brevanta::async::LockGuard>& held) {
    held.emplace(co_await manager.lock().write());
}

boost::asio::awaitable<void> close_all(TransportManager& manager, std::atomic<bool>& closed) {
    co_await manager.close_all();
    closed = true;
}

boost::asio::awaitable<void> connect_port(TransportManager& manager, std::string port, std::atomic<bool>& connected) {
    TransportConfig config{DataSource::Serial, SerialConfig{std::move(port), 115200, 8, 1, 0}};
    const auto failure = co_await manager.connect(std::move(config));
    connected = !failure;
}

// The program's end: close_all runs while the runtime's I/O threads still run, and they stop
// right after it. A connect that a page sent just before and that waits behind close_all must
// not open its link on them.
TEST_F(LinkOnItsOwnThreadTest, AConnectQueuedBehindCloseAllOpensItsLinkOffTheLinkThreads) {
    std::atomic<int> link_thread_chosen = 0;
    manager_->set_serial_link_executor([this, &link_thread_chosen] {
        ++link_thread_chosen;
        return boost::asio::any_io_executor(link_thread_.get_executor());
    });
    // Stepped on a context of its own, so that close_all and then the connect queue for the
    // manager's lock in this order behind a holder.
    boost::asio::io_context caller;
    std::optional<brevanta::async::LockGuard> held;
    zelvoft::test::start(caller, take_write_lock(*manager_, held));
    zelvoft::test::settle(caller);
    ASSERT_TRUE(held);
    std::atomic<bool> closed = false;
    zelvoft::test::start(caller, close_all(*manager_, closed));
    zelvoft::test::settle(caller);
    std::atomic<bool> connected = false;
    zelvoft::test::start(caller, connect_port(*manager_, device_.slave_path(), connected));
    zelvoft::test::settle(caller);
    held.reset();
    std::thread runner([&caller] { caller.run(); });

    EXPECT_TRUE(eventually([&] { return closed && connected; }));
    EXPECT_EQ(link_thread_chosen, 0) << "the link after close_all was placed on a stopping link thread";
    run_to_end(pool_.get_executor(), manager_->disconnect(DataSource::Serial));
    caller.stop();
    runner.join();
}

}  // namespace
