/*
 * Converts bytes to hex text and back; the single-byte forms reuse the general ones and narrow
 * what they accept.
 */
#include "hex.hpp"

namespace devsim {

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

std::string byte_hex(std::uint8_t byte) { return to_hex(std::span(&byte, 1)); }

std::optional<Bytes> from_hex(std::string_view text) {
    Bytes bytes;
    // Holds the first digit of a pair, or -1 between pairs. Blanks leave it alone, so "4 F" gives
    // 0x4F just as "4F" does.
    int pending = -1;
    for (char c : text) {
        int value;
        if (c == ' ') continue;
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            value = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        if (pending < 0) {
            pending = value;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(pending << 4 | value));
            pending = -1;
        }
    }
    // An odd number of digits is refused, whereas empty or blank text gives an empty result rather
    // than none.
    if (pending >= 0) return std::nullopt;
    return bytes;
}

std::optional<std::uint8_t> byte_from_hex(std::string_view text) {
    // Two blanks are two characters but no digit.
    const auto bytes = text.size() == 2 ? from_hex(text) : std::nullopt;
    if (!bytes || bytes->size() != 1) return std::nullopt;
    return bytes->front();
}

}  // namespace devsim
