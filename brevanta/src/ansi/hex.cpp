/*
 * Converts between raw bytes and hex text in both directions. Encoding writes two digits per byte
 * from a table; decoding takes the text pair by pair and stops at the first character it cannot
 * read, naming it in the error in a printable form. Decoding does not skip blanks, so text typed
 * with spaces has to go through the stripping step first.
 */
#include "ansi/hex.hpp"

#include <algorithm>
#include <optional>

namespace brevanta::ansi {
namespace {

constexpr char upper_digits[] = "0123456789ABCDEF";

std::optional<std::uint8_t> digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// Only blanks are removed before decoding, so these are the bytes a user can leave in by
// mistake; show each one unambiguously: its code point taken as U+0000..U+00FF, quoted, with
// control and invisible characters escaped.
std::string quoted_character(std::uint8_t byte) {
    switch (byte) {
        case '\0': return R"('\0')";
        case '\t': return R"('\t')";
        case '\n': return R"('\n')";
        case '\r': return R"('\r')";
        case '\'': return R"('\'')";
        case '\\': return R"('\\')";
        default: break;
    }
    // 0x7F to 0xA0 are control characters and the no-break space, and 0xAD is the soft hyphen;
    // none of them would show between the quotes.
    const bool visible = (byte >= 0x20 && byte < 0x7F) || (byte >= 0xA1 && byte != 0xAD);
    std::string shown = "'";
    if (!visible) {
        shown += "\\u{";
        if (byte >= 0x10) shown += "0123456789abcdef"[byte >> 4];
        shown += "0123456789abcdef"[byte & 0x0F];
        shown += '}';
    } else if (byte < 0x80) {
        shown += static_cast<char>(byte);
    } else {
        // Two-byte UTF-8 of the code point: 0xE9 gives 0xC3 0xA9.
        shown += static_cast<char>(0xC0 | (byte >> 6));
        shown += static_cast<char>(0x80 | (byte & 0x3F));
    }
    return shown + "'";
}

}  // namespace

std::string bytes_to_hex(std::span<const std::uint8_t> bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        hex += upper_digits[byte >> 4];
        hex += upper_digits[byte & 0x0F];
    }
    return hex;
}

std::string strip_hex_spaces(std::string_view text) {
    std::string stripped;
    stripped.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(stripped), [](char c) { return c != ' '; });
    return stripped;
}

zelvoft::Result<std::vector<std::uint8_t>> decode_hex(std::string_view text) {
    // The even length also keeps the second digit of each pair in range below; empty text passes
    // and gives no bytes.
    if (text.size() % 2 != 0) return zelvoft::fail("Odd number of digits");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t position = 0; position < text.size(); position += 2) {
        std::uint8_t byte = 0;
        for (std::size_t offset = 0; offset < 2; ++offset) {
            const auto value = digit_value(text[position + offset]);
            if (!value) {
                return zelvoft::fail("Invalid character " +
                                     quoted_character(static_cast<std::uint8_t>(text[position + offset])) +
                                     " at position " + std::to_string(position + offset));
            }
            // The first digit moves to the high half: "4f" gives 0x04, then 0x40 | 0x0F = 0x4F.
            byte = static_cast<std::uint8_t>(byte << 4 | *value);
        }
        bytes.push_back(byte);
    }
    return bytes;
}

}  // namespace brevanta::ansi
