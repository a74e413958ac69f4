#pragma once
// The one wait both ends of a Modbus RTU line make with a bound: for the next bytes, where a
// silence that lasts too long means something (no answer, or a frame left incomplete).
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>

#include "serial/serial_port.hpp"

namespace zelvoft::modbus_rtu {

// The port's error (none: bytes are there to read), or nothing when the line stayed silent
// for `limit`.
boost::asio::awaitable<std::optional<boost::system::error_code>> wait_readable_within(brevanta::serial::SerialPort& port,
                                                                                      std::chrono::steady_clock::duration limit);

}  // namespace zelvoft::modbus_rtu
