#pragma once
// Reading bytes as UTF-8 text the way a browser does: what is not UTF-8 becomes U+FFFD.
#include <cstdint>
#include <span>
#include <string>

namespace zelvoft {

// Each maximal invalid subsequence is replaced by one U+FFFD; valid text comes back unchanged.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace zelvoft
