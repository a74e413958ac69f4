#pragma once
// Values in the search's log lines in debug notation: optional values as None or Some(…),
// texts in double quotes with their quotes, backslashes and control characters escaped.
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanta::serial {

std::string debug_quoted(std::string_view text);
std::string debug_optional(const std::optional<std::uint8_t>& value);
std::string debug_optional(const std::optional<std::string>& value);
// [["COM3"], ["COM5"]]
std::string debug_port_groups(const std::vector<std::vector<std::string>>& groups);

}  // namespace brevanta::serial
