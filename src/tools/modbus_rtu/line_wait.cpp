/*
 * Puts a time limit on a serial port's readiness wait, keeping a timeout apart from a port error.
 */
#include "tools/modbus_rtu/line_wait.hpp"

#include "tools/modbus/deadline.hpp"

namespace zelvoft::modbus_rtu {
namespace {

// Hands the port's error out by reference, since the bounded wait tells its caller only whether it
// finished in time.
boost::asio::awaitable<void> wait_readable(brevanta::serial::SerialPort& port, boost::system::error_code& error) {
    error = co_await port.wait_readable();
}

}  // namespace

boost::asio::awaitable<std::optional<boost::system::error_code>> wait_readable_within(brevanta::serial::SerialPort& port,
                                                                                      std::chrono::steady_clock::duration limit) {
    boost::system::error_code error;
    if (!co_await modbus::finish_within(wait_readable(port, error), limit)) co_return std::nullopt;
    co_return error;
}

}  // namespace zelvoft::modbus_rtu
