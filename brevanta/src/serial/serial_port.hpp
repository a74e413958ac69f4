#pragma once
// An open serial port for the asynchronous runtime. Opening takes an exclusive flock on the
// device, so a second opener (this process or another) fails as it would on Windows.
// Reads and writes never wait: with nothing to read, or no room to write, they fail with a
// would-block error at once; the waits for readability and writability are separate, so a
// caller can hold a lock for one read or write and give it back while it waits.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "serial/line_control.hpp"
#include "base/result.hpp"

namespace brevanta::serial {

// The line format from a record's numbers: 5, 6, 7 data bits, anything else 8; 2 stop bits,
// anything else 1; parity 1 odd, 2 even, anything else none.
LineFormat line_format(std::uint32_t baud, std::uint8_t data_bits, std::uint8_t stop_bits, std::uint8_t parity_bits);

class SerialPort {
public:
    // Opens `path` as it stands, in raw mode with the format, without raising DTR. The error
    // is the system's text for the failure (for example "Device or resource busy").
    static zelvoft::Result<SerialPort> open(const boost::asio::any_io_executor& executor, const std::string& path,
                                            const LineFormat& format);

    // Puts a freshly opened port into a quiet state: DTR off, RTS off, both buffers discarded.
    // Failures are ignored (a pseudo-terminal has no modem lines).
    void quiet_lines();

    // One read of what is there, never waiting. Errors: would_block when nothing is there,
    // eof when the device has hung up, otherwise the system's error.
    std::size_t read_some(std::span<std::uint8_t> buffer, boost::system::error_code& error);

    // Waits until a read would find something (bytes, or the port's failure or hang-up), for
    // users that wait on the line instead of looking at it in turns. Cancellable.
    boost::asio::awaitable<boost::system::error_code> wait_readable();

    // Writes everything, waiting while the port accepts no more; the failure text on error.
    // For a caller that owns the port alone (a probe, the Modbus RTU tools); a link that
    // reads and sends side by side writes piece by piece.
    boost::asio::awaitable<zelvoft::Result<void>> write_all(std::span<const std::uint8_t> bytes);

    // One write of what the port takes now, never waiting. Errors as for read_some.
    std::size_t write_some(std::span<const std::uint8_t> bytes, boost::system::error_code& error);

    // Until the port takes more bytes, or is closed, or `limit` has passed (timed_out).
    boost::asio::awaitable<boost::system::error_code> wait_writable(std::chrono::steady_clock::duration limit);

    // Closes the descriptor (and so gives up its lock); the waits under way end at once.
    void close();

    // Where the port's waits complete: the executor it was opened on.
    boost::asio::any_io_executor executor() { return descriptor_.get_executor(); }

private:
    explicit SerialPort(boost::asio::posix::stream_descriptor descriptor) : descriptor_(std::move(descriptor)) {}
    boost::asio::posix::stream_descriptor descriptor_;
};

// Opens a port by any of its names (normalised, then turned into its path) and quiets it.
zelvoft::Result<SerialPort> open_serial_port(const boost::asio::any_io_executor& executor, std::string_view port,
                                             std::uint8_t data_bits, std::uint8_t stop_bits, std::uint8_t parity_bits,
                                             std::uint32_t baud);

// The kind of a read error as the log names it ("WouldBlock", "TimedOut", "BrokenPipe", ...).
std::string error_kind_name(const boost::system::error_code& error);
// A read error's text: the system's message with its number, "Input/output error (os error 5)".
std::string error_text(const boost::system::error_code& error);
// Retried after a pause: would-block, timed-out and interrupted reads.
bool is_transient_read_error(const boost::system::error_code& error);

}  // namespace brevanta::serial
