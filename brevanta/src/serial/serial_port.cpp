/*
 * Turns a port name and a record's numbers into an exclusively locked, non-blocking descriptor,
 * and wraps the asynchronous runtime's reads, writes and waits on it. A caller tries a read or
 * write first and waits only after a would-block error, so the waits carry no data. Errors travel
 * as values rather than exceptions, and the functions at the end sort them into log names, texts
 * and retry decisions for the read loop.
 */
#include "serial/serial_port.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>

#include "serial/port_names.hpp"

namespace brevanta::serial {
namespace {

// The text is copied at once because strerror may reuse its buffer on the next call.
std::string system_message(int code) { return std::strerror(code); }

}  // namespace

LineFormat line_format(std::uint32_t baud, std::uint8_t data_bits, std::uint8_t stop_bits, std::uint8_t parity_bits) {
    LineFormat format;
    format.baud = baud;
    // Out-of-range numbers fall back instead of failing: 9 data bits, 1 stop bit and parity 3 give
    // 8N1, while 7, 2 and 2 give seven bits, two stop bits and 'E'.
    format.data_bits = (data_bits >= 5 && data_bits <= 7) ? data_bits : 8;
    format.two_stop_bits = stop_bits == 2;
    format.parity = parity_bits == 1 ? 'O' : parity_bits == 2 ? 'E' : 'N';
    return format;
}

zelvoft::Result<SerialPort> SerialPort::open(const boost::asio::any_io_executor& executor, const std::string& path,
                                             const LineFormat& format) {
    // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the device from
    // becoming the controlling terminal, and O_CLOEXEC keeps an executed program from inheriting
    // the descriptor and, with it, the flock.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return zelvoft::fail(system_message(errno));
    // Needed on the failure paths before the stream descriptor owns fd. The code arrives by value,
    // so errno is read before ::close can overwrite it.
    const auto close_with = [fd](int code) {
        ::close(fd);
        return zelvoft::fail(system_message(code));
    };
    // A lock held elsewhere is reported as EBUSY, so the user reads that the device is busy, not
    // that a resource is temporarily unavailable.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return close_with(errno == EWOULDBLOCK ? EBUSY : errno);
    if (const int code = configure_line(fd, format); code != 0) return close_with(code);
    boost::asio::posix::stream_descriptor descriptor(executor, fd);
    boost::system::error_code ignored;
    // O_NONBLOCK alone is not enough: unless Asio is told too, its synchronous read_some and
    // write_some poll until the descriptor is ready instead of returning would_block.
    descriptor.non_blocking(true, ignored);
    return SerialPort(std::move(descriptor));
}

void SerialPort::quiet_lines() {
    const int fd = descriptor_.native_handle();
    clear_modem_dtr(fd);
    clear_modem_rts(fd);
    // Discarded last, so bytes that arrive while the lines change are dropped as well.
    discard_buffers(fd);
}

std::size_t SerialPort::read_some(std::span<std::uint8_t> buffer, boost::system::error_code& error) {
    return descriptor_.read_some(boost::asio::buffer(buffer.data(), buffer.size()), error);
}

boost::asio::awaitable<boost::system::error_code> SerialPort::wait_readable() {
    // as_tuple turns a failed wait into a returned error; a close during the wait comes back as
    // operation_aborted instead of an exception.
    auto [error] = co_await descriptor_.async_wait(boost::asio::posix::descriptor_base::wait_read,
                                                   boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return error;
}

// The span does not own its bytes, so the caller must keep them alive until the coroutine ends. An
// empty span succeeds without touching the port.
boost::asio::awaitable<zelvoft::Result<void>> SerialPort::write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        auto [error, written] = co_await descriptor_.async_write_some(
            boost::asio::buffer(bytes.data(), bytes.size()), boost::asio::as_tuple(boost::asio::use_awaitable));
        if (error) co_return zelvoft::fail(error_text(error));
        // Without this exit, a write that takes nothing and reports no error would repeat forever.
        if (written == 0) co_return zelvoft::fail("write zero");
        // Partial writes are normal: if 4 of 10 bytes were taken, the next pass offers the
        // remaining 6.
        bytes = bytes.subspan(written);
    }
    co_return zelvoft::Result<void>{};
}

std::size_t SerialPort::write_some(std::span<const std::uint8_t> bytes, boost::system::error_code& error) {
    return descriptor_.write_some(boost::asio::buffer(bytes.data(), bytes.size()), error);
}

boost::asio::awaitable<boost::system::error_code> SerialPort::wait_writable(std::chrono::steady_clock::duration limit) {
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::steady_timer timer(descriptor_.get_executor(), limit);
    // The first side to finish cancels the other. The || operator waits for a success and treats
    // an exception as none, so as_tuple is what lets a failed wait, such as one ended by a close,
    // return at once instead of after the limit.
    auto outcome = co_await (descriptor_.async_wait(boost::asio::posix::descriptor_base::wait_write,
                                                    boost::asio::as_tuple(boost::asio::use_awaitable)) ||
                             timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
    if (outcome.index() == 1) co_return boost::asio::error::timed_out;
    // The outer get picks the descriptor's side of the variant, the inner one the error in its
    // one-element tuple.
    co_return std::get<0>(std::get<0>(outcome));
}

void SerialPort::close() {
    boost::system::error_code ignored;
    descriptor_.close(ignored);
}

zelvoft::Result<SerialPort> open_serial_port(const boost::asio::any_io_executor& executor, std::string_view port,
                                             std::uint8_t data_bits, std::uint8_t stop_bits, std::uint8_t parity_bits,
                                             std::uint32_t baud) {
    auto opened = SerialPort::open(executor, serial_os_path(normalize_port_name(port)),
                                   line_format(baud, data_bits, stop_bits, parity_bits));
    if (opened) opened.value().quiet_lines();
    return opened;
}

std::string error_kind_name(const boost::system::error_code& error) {
    // Tested before the category, because Asio's eof is not a system error and would otherwise be
    // named "Other".
    if (error == boost::asio::error::eof) return "UnexpectedEof";
    if (error.category() != boost::system::system_category()) return "Other";
    switch (error.value()) {
        case EAGAIN: return "WouldBlock";
        case ETIMEDOUT: return "TimedOut";
        case EINTR: return "Interrupted";
        case EPERM:
        case EACCES: return "PermissionDenied";
        case EPIPE: return "BrokenPipe";
        case ENOENT: return "NotFound";
        case EBUSY: return "ResourceBusy";
        case EBADF:
        case EINVAL: return "InvalidInput";
        default: return "Uncategorized";
    }
}

std::string error_text(const boost::system::error_code& error) {
    if (error == boost::asio::error::eof) return "the device has hung up";
    if (error.category() != boost::system::system_category()) return error.message();
    return system_message(error.value()) + " (os error " + std::to_string(error.value()) + ")";
}

bool is_transient_read_error(const boost::system::error_code& error) {
    // A hang-up (eof) leaves here as not transient, which makes the read loop stop instead of
    // retrying.
    if (error.category() != boost::system::system_category()) return false;
    return error.value() == EAGAIN || error.value() == ETIMEDOUT || error.value() == EINTR;
}

}  // namespace brevanta::serial
