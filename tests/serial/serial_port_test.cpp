// Our own POSIX port on pseudo-terminals: any baud, exclusive opening, raw bytes both ways,
// and a hang-up that ends reading.
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include "serial/serial_port.hpp"
#include "support/line_settings.hpp"
#include "support/pty_pair.hpp"
#include "transport/coroutine_runner.hpp"

namespace {

using brevanta::serial::open_serial_port;
using brevanta::serial::SerialPort;
using zelvoft::test::PtyPair;
using namespace std::chrono_literals;

// Each test gets its own pool and pseudo-terminal. Members are destroyed in reverse order, so the
// device goes before the pool, and a port local to a test body before both.
class SerialPortTest : public ::testing::Test {
protected:
    boost::asio::thread_pool pool_{2};
    PtyPair device_;

    // Fixes 8 data bits and no parity (0), so tests vary just baud and stop bits; stop bits come
    // before parity in the call.
    zelvoft::Result<SerialPort> open(std::uint32_t baud, std::uint8_t stop_bits = 1) {
        return open_serial_port(pool_.get_executor(), device_.slave_path(), 8, stop_bits, 0, baud);
    }
};

TEST_F(SerialPortTest, OpensAtEveryBaudIncludingNonStandardOnes) {
    // 43000 and 250000 have no standard termios speed constant. The port closes at the end of each
    // round, which the next exclusive open needs.
    for (const std::uint32_t baud : {9600u, 43000u, 76800u, 115200u, 250000u}) {
        auto port = open(baud, 2);
        ASSERT_TRUE(port) << port.error();
        EXPECT_EQ(device_.current_baud(), baud);
        const auto settings = zelvoft::test::read_line_settings(device_.master_fd());
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->stop_bits, 2);
    }
}

TEST_F(SerialPortTest, AnOpenPortIsExclusive) {
    auto first = open(9600);
    ASSERT_TRUE(first) << first.error();
    auto second = open(9600);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Device or resource busy");
    { auto closing = std::move(first.value()); }
    // The block above moved the port into a local that closed it on leaving; `first` would
    // otherwise still hold the device.
    EXPECT_TRUE(open(9600)) << "closing the port gives it free again";
}

TEST_F(SerialPortTest, AMissingPortFailsWithTheSystemsText) {
    auto port = open_serial_port(pool_.get_executor(), "/dev/zelvoft-no-such-port", 8, 1, 0, 9600);
    ASSERT_FALSE(port);
    EXPECT_EQ(port.error(), "No such file or directory");
}

TEST_F(SerialPortTest, MapsTheRecordNumbersToALineFormat) {
    const auto odd = brevanta::serial::line_format(9600, 7, 2, 1);
    EXPECT_EQ(odd.data_bits, 7);
    EXPECT_TRUE(odd.two_stop_bits);
    EXPECT_EQ(odd.parity, 'O');
    // Each number falls back by itself: 9 data bits become 8, 3 stop bits one, parity 7 none.
    // Below, 4 data bits become 8 while parity 2 still gives even.
    const auto fallback = brevanta::serial::line_format(9600, 9, 3, 7);
    EXPECT_EQ(fallback.data_bits, 8);
    EXPECT_FALSE(fallback.two_stop_bits);
    EXPECT_EQ(fallback.parity, 'N');
    EXPECT_EQ(brevanta::serial::line_format(9600, 4, 1, 2).parity, 'E');
    EXPECT_EQ(brevanta::serial::line_format(9600, 4, 1, 2).data_bits, 8);
}

TEST_F(SerialPortTest, MovesRawBytesBothWaysAndReportsAHangUp) {
    auto opened = open(115200);
    ASSERT_TRUE(opened) << opened.error();
    auto& port = opened.value();

    std::vector<std::uint8_t> buffer(64);
    boost::system::error_code error;
    port.read_some(buffer, error);
    EXPECT_TRUE(brevanta::serial::is_transient_read_error(error)) << "an idle port answers would-block at once";
    EXPECT_EQ(brevanta::serial::error_kind_name(error), "WouldBlock");

    // Line feed, carriage return and zero are included because a terminal in line mode may
    // translate or hold them; equal bytes at the far end show raw mode.
    const std::vector<std::uint8_t> frame{0xCE, 0xDE, 0x0A, 0x0D, 0x00, 0xEC, 0xED};
    const auto written = zelvoft::test::run_to_end(pool_.get_executor(), port.write_all(frame));
    EXPECT_TRUE(written);
    EXPECT_EQ(device_.read_until([&](const auto& got) { return got.size() >= frame.size(); }, 10s), frame);

    device_.write(std::string_view("OK\r\n"));
    std::size_t count = 0;
    // The read does not wait, so bytes just written may not have arrived; poll until one succeeds,
    // after which `count` tells how much of the buffer is valid.
    ASSERT_TRUE(zelvoft::test::eventually([&] {
        count = port.read_some(buffer, error);
        return !error;
    }));
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count)), "OK\r\n");

    device_.hang_up();
    ASSERT_TRUE(zelvoft::test::eventually([&] {
        port.read_some(buffer, error);
        return !brevanta::serial::is_transient_read_error(error);
    }));
    EXPECT_EQ(brevanta::serial::error_kind_name(error), "UnexpectedEof");
}

}  // namespace
