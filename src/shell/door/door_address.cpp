#include "shell/door/door_address.hpp"

#include <fmt/format.h>

#include <charconv>

namespace zelvoft {

Result<std::uint16_t> parse_door_address(std::string_view address) {
    constexpr std::string_view kLoopbackHost = "127.0.0.1:";
    if (!address.starts_with(kLoopbackHost)) {
        return fail(fmt::format("the door listens on 127.0.0.1 only; `{}` is not 127.0.0.1:PORT", address));
    }
    const std::string_view digits = address.substr(kLoopbackHost.size());
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // from_chars stops at the first non-digit, so the end must be checked to refuse "80x"; a value
    // such as 65536 arrives as an error.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return fail(fmt::format("`{}` has no valid port (0 to 65535)", address));
    }
    return port;
}

}  // namespace zelvoft
