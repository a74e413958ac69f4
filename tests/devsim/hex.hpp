#pragma once
// The simulator's own hex codec, so that it checks the application rather than sharing its code.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

using Bytes = std::vector<std::uint8_t>;

std::string to_hex(std::span<const std::uint8_t> bytes);     // upper case, no separators
std::string byte_hex(std::uint8_t byte);                      // two upper-case digits
std::optional<Bytes> from_hex(std::string_view text);         // either case; blanks are skipped
std::optional<std::uint8_t> byte_from_hex(std::string_view text);  // exactly two digits, either case

}  // namespace devsim
