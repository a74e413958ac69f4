// The parts of a door request that are judged before any command runs: the target, its query
// and the cookie header, the Host and Origin checks, the token compare and the body's depth.
// The input is cut at its first two NUL bytes into a target, a header value and a body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_input.hpp"
#include "shell/door/door_request.hpp"
#include "shell/door/door_security.hpp"

namespace {

std::string_view take_part(std::string_view& rest) {
    const auto end = rest.find('\0');
    const auto part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const zelvoft::DoorGuard guard("0123456789abcdef0123456789abcdef", 4321);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const auto target = take_part(rest);
    const auto header = take_part(rest);
    const auto body = rest;

    const auto path = zelvoft::target_path(target);
    if (path.size() > target.size()) __builtin_trap();
    if (const auto decoded = zelvoft::percent_decode(path); decoded && decoded->size() > path.size()) __builtin_trap();
    if (const auto token = zelvoft::query_parameter(target, "token")) guard.token_matches(*token);
    if (const auto token = zelvoft::cookie_value(header, "zelvoft_door")) guard.token_matches(*token);
    // Each check gets a copy of exactly its size, so a read past the end shows.
    const std::string exact(header);
    guard.host_allowed(exact);
    guard.origin_allowed(exact);
    zelvoft::check_json_depth(body);
    return 0;
}
