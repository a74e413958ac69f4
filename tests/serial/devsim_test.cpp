// The device simulator as the serial tests use it: it must see the line settings a port was
// given, pass every byte unchanged both ways, replay scripts and hang up like a device that
// was unplugged.
#include "support/devsim_client.hpp"
#include "support/fd_io.hpp"
#include "support/line_settings.hpp"
#include "support/open_port.hpp"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <numeric>

namespace zelvoft::test {
namespace {

// Only an upper limit: the waits return as soon as their condition holds, so a passing test does
// not spend this time.
constexpr auto generous = std::chrono::seconds(10);

// Uses "at least" because one read can bring more bytes than were awaited. The comparison of the
// whole content afterwards catches any surplus.
auto has_size(std::size_t size) {
    return [size](const Bytes& bytes) { return bytes.size() >= size; };
}

// The order of the members matters: `port` is opened from the name `device` supplies, and as the
// later member it is closed before the simulator goes away.
class Devsim : public ::testing::Test {
protected:
    DevsimClient device{ZELVOFT_DEVSIM_PATH};
    OpenPort port{device.port()};
};

TEST_F(Devsim, ReportsTheBaudThePortWasSetTo) {
    // 43000, 76800 and 250000 have no termios speed constant on common Linux platforms, so they
    // cover custom rates beside the two standard ones.
    for (std::uint32_t baud : {9600u, 115200u, 43000u, 76800u, 250000u}) {
        SCOPED_TRACE(baud);
        ASSERT_TRUE(set_line_baud(port.fd(), baud));
        EXPECT_EQ(device.state().baud, baud);
    }
}

TEST_F(Devsim, PassesEveryByteValueBothWays) {
    // The values 0 to 255 include CR, LF, Ctrl-C and XON/XOFF, which a terminal in its default
    // mode would convert or act on. Any setting short of raw mode would show up as a difference.
    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);

    write_all(port.fd(), all);
    EXPECT_EQ(device.wait_for_received([&](const Bytes& got) { return got.size() >= all.size(); }), all);

    device.send(all);
    EXPECT_EQ(read_until(port.fd(), has_size(all.size()), generous), all);
}

TEST_F(Devsim, SendsTextAndPlaysScriptsInOrder) {
    device.send_text("OK\r\n");
    // The hex step decodes to "C" and a line feed, and the pause adds no bytes. The script's
    // output must follow the text sent before it.
    device.play(Json::array({{{"text", "AB"}}, {{"pause_ms", 50}}, {{"hex", "43 0a"}}}));
    EXPECT_EQ(read_until(port.fd(), has_size(7), generous), bytes_of("OK\r\nABC\n"));
}

TEST_F(Devsim, ClearForgetsWhatArrived) {
    write_all(port.fd(), bytes_of("first"));
    // Waits until "first" has arrived. Otherwise it could come in after the clear and mix with
    // "second".
    device.wait_for_received(has_size(5));
    device.clear();
    write_all(port.fd(), bytes_of("second"));
    EXPECT_EQ(device.wait_for_received(has_size(6)), bytes_of("second"));
}

TEST_F(Devsim, RefusesBadCommandsWithoutSendingAnything) {
    EXPECT_THROW(device.command(Json{{"op", "no_such_op"}}), std::runtime_error);
    EXPECT_THROW(device.command(Json{{"op", "send"}, {"hex", "ABC"}}), std::runtime_error);
    EXPECT_THROW(device.command(Json{{"op", "send"}, {"hex", "0g"}}), std::runtime_error);
    // The first step is valid and the second is not. Nothing of "sent?" may go out, so a script
    // has to be checked as a whole before it is played.
    EXPECT_THROW(device.play(Json::array({{{"text", "sent?"}}, {{"hex", "zz"}}})), std::runtime_error);
    // A marker: bytes arrive in order, so anything a refused command had let through would be read
    // before the "!".
    device.send_text("!");
    EXPECT_EQ(read_until(port.fd(), has_size(1), generous), bytes_of("!"));
}

TEST_F(Devsim, HangUpLooksLikeAnUnpluggedDevice) {
    device.hang_up();

    pollfd watched{port.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(generous).count())), 1);
    // Any of these flags is accepted as the sign of a hang-up; the read below then tells an ended
    // port from one that has data.
    EXPECT_TRUE(watched.revents & (POLLHUP | POLLERR | POLLIN));
    char byte;
    const ssize_t count = ::read(port.fd(), &byte, 1);
    EXPECT_TRUE(count == 0 || (count < 0 && errno == EIO)) << "read gave " << count;

    // The simulator still answers questions about its state after hanging up, but it has no rate
    // to report and refuses to send.
    const DevsimState state = device.state();
    EXPECT_TRUE(state.hung_up);
    EXPECT_FALSE(state.baud.has_value());
    EXPECT_THROW(device.send_text("late"), std::runtime_error);
}

}  // namespace
}  // namespace zelvoft::test
