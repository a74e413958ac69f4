#pragma once
// The parts of a request that the door routes and checks by: the target's path and query, and
// the cookies.
#include <optional>
#include <string>
#include <string_view>

namespace zelvoft {

// The target without its query and fragment.
std::string_view target_path(std::string_view target);

// The value of one parameter of the target's query, as sent.
std::optional<std::string_view> query_parameter(std::string_view target, std::string_view name);

// The value of one cookie of a "Cookie" header.
std::optional<std::string_view> cookie_value(std::string_view cookie_header, std::string_view name);

// Percent-decodes one segment of a path; nothing when a "%" is not followed by two hex digits,
// so that a mangled name is refused instead of guessed at.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace zelvoft
