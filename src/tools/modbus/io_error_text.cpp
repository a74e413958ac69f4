/*
 * Words an error code for display, adding the number only to errors of the system category.
 */
#include "tools/modbus/io_error_text.hpp"

#include <boost/asio/error.hpp>
#include <fmt/format.h>

#include <cstring>

namespace zelvoft::modbus {

std::string io_error_text(const boost::system::error_code& error) {
    // End of stream is no system error number, so it gets its own wording before the category
    // test.
    if (error == boost::asio::error::eof) return "the connection was closed by the peer";
    if (error.category() != boost::system::system_category()) return error.message();
    return fmt::format("{} (os error {})", std::strerror(error.value()), error.value());
}

}  // namespace zelvoft::modbus
