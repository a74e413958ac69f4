#pragma once
// Byte strings in tests, written as text literals where that reads best.
#include <cstdint>
#include <string_view>
#include <vector>

namespace zelvoft::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace zelvoft::test
