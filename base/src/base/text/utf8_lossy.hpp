#pragma once
// Reading bytes as UTF-8 text the way a browser does: what is not UTF-8 becomes U+FFFD.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zelvoft {

inline constexpr std::string_view kUtf8Replacement = "\xef\xbf\xbd";  // U+FFFD

// One step through bytes read as UTF-8: a whole well-formed sequence, or the maximal invalid
// piece that one U+FFFD stands for.
struct Utf8Piece {
    std::size_t length = 0;  // at least 1
    bool valid = false;
};
// The piece that starts at `at` (which is inside `bytes`).
Utf8Piece utf8_piece_at(std::span<const std::uint8_t> bytes, std::size_t at);

// Each maximal invalid subsequence is replaced by one U+FFFD; valid text comes back unchanged.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace zelvoft
