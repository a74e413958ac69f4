#pragma once
// The text of a socket or port failure as the pages and the log show it: the system's
// message with its number, "Connection refused (os error 111)".
#include <boost/system/error_code.hpp>
#include <string>

namespace zelvoft::modbus {

std::string io_error_text(const boost::system::error_code& error);

}  // namespace zelvoft::modbus
