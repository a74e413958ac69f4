// A serial link streaming into a door page that falls behind, with the link on an I/O thread
// as the application places it: the link never waits for the page, so a disconnect ends it at
// once and frees its port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "door_fixture.hpp"
#include "support/app_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/pty_pair.hpp"
#include "transport/manager.hpp"

namespace zelvoft {
namespace {

using brevanta::transport::TransportManager;
using namespace std::chrono_literals;

// Writes numbered lines into the port as fast as it takes them, never blocking, until it ends.
class StreamingDevice {
public:
    StreamingDevice() {
        ::fcntl(pty_.master_fd(), F_SETFL, ::fcntl(pty_.master_fd(), F_GETFL) | O_NONBLOCK);
        writer_ = std::thread([this] {
            std::string lines;
            for (int n = 0; n < 64; ++n) lines += "line " + std::to_string(n) + " of a device that never stops talking\n";
            while (!stop_) {
                if (::write(pty_.master_fd(), lines.data(), lines.size()) < 0 && errno == EAGAIN) std::this_thread::sleep_for(1ms);
            }
        });
    }
    ~StreamingDevice() {
        stop_ = true;
        writer_.join();
    }
    const std::string& port() const { return pty_.slave_path(); }

private:
    test::PtyPair pty_;
    std::atomic<bool> stop_ = false;
    std::thread writer_;
};

// Serial links run on the application's I/O threads while it lives, as the program runs them.
class LinksOnIoThreads {
public:
    explicit LinksOnIoThreads(App& app) {
        TransportManager::instance().set_serial_link_executor([&app] { return app.runtime().io_thread_executor(); });
    }
    ~LinksOnIoThreads() { TransportManager::instance().set_serial_link_executor(nullptr); }
    LinksOnIoThreads(const LinksOnIoThreads&) = delete;
    LinksOnIoThreads& operator=(const LinksOnIoThreads&) = delete;
};

Json serial_config(const std::string& port) {
    return Json{{"config",
                 {{"source", 0},
                  {"serial", {{"port", port}, {"baud", 921600}, {"data_bits", 8}, {"stop_bits", 1}, {"parity_bits", 0}}}}}};
}

TEST(PageBehindALink, ADisconnectEndsTheLinkWithinTheCloseLimitAndFreesItsPort) {
    test::LogCapture log;
    test::AppFixture fixture;
    const LinksOnIoThreads links_on_io_threads(fixture.app());
    test::FolderAssets assets;
    LoopbackDoor door(fixture.shell(), assets.provider(), "127.0.0.1:0");
    ASSERT_TRUE(door.start());
    StreamingDevice device;
    {
        // Takes one message a little more often than a page is given up on.
        test::PacedPage slow(test::DoorAddress(door), 900ms);
        ASSERT_TRUE(fixture.invoke("transport_connect", serial_config(device.port())).resolved);
        ASSERT_TRUE(slow.got("transport_data"));
        // Long enough for the page to be far behind: its backlog is full.
        std::this_thread::sleep_for(3s);

        const auto asked = std::chrono::steady_clock::now();
        EXPECT_TRUE(fixture.invoke("transport_disconnect", Json{{"source", 0}}).resolved);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 3500ms);
        for (const auto& line : log.lines()) EXPECT_EQ(line.find("close timeout"), std::string::npos) << line;
        fixture.app().events().emit("after", nullptr);
        slow.catch_up();
        ASSERT_TRUE(slow.got("after"));
        EXPECT_GT(slow.dropped(), 0u) << "the page lost its oldest records, counted";
    }
    // The port is free again: the next connect opens it and its records flow.
    test::PacedPage page(test::DoorAddress(door), 0ms);
    ASSERT_TRUE(fixture.invoke("transport_connect", serial_config(device.port())).resolved);
    EXPECT_TRUE(page.got("transport_data"));
    EXPECT_TRUE(fixture.invoke("transport_disconnect", Json{{"source", 0}}).resolved);
    door.stop();
}

}  // namespace
}  // namespace zelvoft
