#pragma once
// Hex text of records and of user input: the back end always writes upper-case digits
// without separators, and reads digits of either case.
#include "base/result.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevanta::ansi {

std::string bytes_to_hex(std::span<const std::uint8_t> bytes);

// Removes blanks (0x20) only: a tab or line break stays and makes the decoding fail.
std::string strip_hex_spaces(std::string_view text);

// Two digits per byte. Fails with "Odd number of digits" before looking at any digit, else
// with "Invalid character 'g' at position 1" for the first byte that is not a hex digit
// (position counted in bytes of `text`). Callers wrap the text as "Invalid hex: {}".
zelvoft::Result<std::vector<std::uint8_t>> decode_hex(std::string_view text);

}  // namespace brevanta::ansi
