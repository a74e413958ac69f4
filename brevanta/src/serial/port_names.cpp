/*
 * Turns the text a port is given by into a plain port name and then into the path to open.
 * normalize_port_name trims the text, leaves paths starting with '/' alone and otherwise looks for
 * a COM name in it. serial_os_path builds on that result and adds the Windows device prefix where
 * the number needs it.
 */
#include "serial/port_names.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace brevanta::serial {
namespace {

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at `pos` and its length in bytes; none for ill-formed UTF-8.
std::optional<std::pair<char32_t, std::size_t>> decode_at(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<std::uint8_t>(text[pos]);
    // The high bits of the lead byte give the length; 0 marks a byte that cannot start a
    // character. For E3 80 80 the length is 3, the mask 0x0F leaves 3, and two shifts by 6 give
    // U+3000.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || pos + length > text.size()) return std::nullopt;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    return std::pair{c, length};
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string ascii_upper(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
    return upper;
}

// "COM" and its digits out of a device manager text such as "USB-SERIAL CH340 (COM5)": the
// first COM that is followed by digits and touches no other letter or digit on either side.
std::optional<std::string> find_com_name(const std::string& upper) {
    for (std::size_t pos = upper.find("COM"); pos != std::string::npos; pos = upper.find("COM", pos + 1)) {
        std::size_t end = pos + 3;
        while (end < upper.size() && is_ascii_digit(upper[end])) ++end;
        // In "TELECOM COM7" the first COM has no digits after it, so the search moves on and finds
        // COM7.
        if (end == pos + 3) continue;
        if (pos > 0 && is_ascii_alnum(upper[pos - 1])) continue;
        if (end < upper.size() && is_ascii_alnum(upper[end])) continue;
        return upper.substr(pos, end - pos);
    }
    return std::nullopt;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = decode_at(text, begin);
        if (!decoded || !is_unicode_space(decoded->first)) break;
        begin += decoded->second;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Steps back over continuation bytes to the lead byte, since UTF-8 can only be decoded
        // forwards.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
        const auto decoded = decode_at(text, start);
        // The character must end exactly at `end`; a space followed by a stray continuation byte
        // is therefore not cut off.
        if (!decoded || start + decoded->second != end || !is_unicode_space(decoded->first)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string normalize_port_name(std::string_view name) {
    const std::string_view trimmed = trim_unicode_space(name);
    // Paths keep their case, because file names on Linux depend on it.
    if (trimmed.empty() || trimmed.front() == '/') return std::string(trimmed);
    const std::string upper = ascii_upper(trimmed);
    constexpr std::string_view device_prefix = "\\\\.\\COM";
    // The size check demands at least one digit, as all_of is true for an empty range. The substr
    // below keeps the last three letters of the prefix, so "\\.\com12" becomes "COM12".
    if (upper.size() >= device_prefix.size() + 1 && upper.starts_with(device_prefix) &&
        std::all_of(upper.begin() + device_prefix.size(), upper.end(), is_ascii_digit)) {
        return upper.substr(device_prefix.size() - 3);
    }
    if (upper.size() >= 4) {
        if (auto com = find_com_name(upper)) return *com;
    }
    // Text without a COM name comes back in its original case, not in capitals.
    return std::string(trimmed);
}

std::string serial_os_path(std::string_view name) {
    std::string normalized = normalize_port_name(name);
    if (!normalized.starts_with("COM")) return normalized;
    std::string_view number = std::string_view(normalized).substr(3);
    if (number.starts_with('+')) number.remove_prefix(1);
    if (number.empty() || !std::all_of(number.begin(), number.end(), is_ascii_digit)) return normalized;
    std::uint32_t value = 0;
    for (const char digit : number) {
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
        // Checked after each digit, so the value stays far below the 32-bit limit however long the
        // number is.
        if (value > 65535) return normalized;
    }
    // Windows opens only COM1 to COM9 by their bare names, so COM9 stays as it is and COM10
    // becomes "\\.\COM10".
    return value >= 10 ? "\\\\.\\" + normalized : normalized;
}

}  // namespace brevanta::serial
