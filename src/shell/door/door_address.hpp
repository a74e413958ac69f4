#pragma once
// The door listens on the IPv4 loopback and nowhere else: anything that reaches it can run
// every command of the application.
#include <cstdint>
#include <string_view>

#include "base/result.hpp"

namespace zelvoft {

// The port of an address of the form "127.0.0.1:PORT"; port 0 asks for any free port.
Result<std::uint16_t> parse_door_address(std::string_view address);

}  // namespace zelvoft
