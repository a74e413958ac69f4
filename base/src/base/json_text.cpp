/*
 * Writes JSON string literals straight into a text buffer and, as a separate step, turns finished
 * JSON text into pure ASCII. Both walk the bytes with utf8_piece_at, which gives the length of
 * each valid or invalid piece and so always moves them forward. The second step expects text that
 * is already JSON: it leaves quotes and backslashes alone.
 */
#include "base/json_text.hpp"

#include <cstdint>
#include <span>

#include "base/text/utf8_lossy.hpp"

namespace zelvoft {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_unicode_escape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(unit >> shift) & 0xf];
}

void append_control_escape(std::string& out, std::uint8_t byte) {
    switch (byte) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: append_unicode_escape(out, byte);
    }
}

// A byte that stands for itself in a JSON string, whatever follows it.
bool plain_ascii(std::uint8_t byte) { return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\'; }

// Where char is signed, a byte past 0x7f would be negative and pass for ASCII, hence the unsigned
// view. It borrows the text.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The code point of a well-formed sequence of `length` bytes.
std::uint32_t code_point(std::span<const std::uint8_t> sequence) {
    if (sequence.size() == 1) return sequence[0];
    // The shift leaves the lead byte's payload bits, 0x0f for three bytes: E2 82 AC gives 0x2,
    // 0x82, then 0x20ac.
    std::uint32_t point = sequence[0] & (0x7fu >> sequence.size());
    for (std::size_t at = 1; at < sequence.size(); ++at) point = (point << 6) | (sequence[at] & 0x3fu);
    return point;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    const auto bytes = bytes_of(text);
    out += '"';
    // Bytes that stand as they are go out in runs, not one by one.
    std::size_t run = 0;
    std::size_t at = 0;
    // Copies from run up to at, so it must be called before at moves past the byte being replaced;
    // run is then set behind that byte.
    const auto end_run = [&] { out.append(text.data() + run, at - run); };
    while (at < bytes.size()) {
        const auto byte = bytes[at];
        if (plain_ascii(byte)) {
            ++at;
        } else if (byte < 0x80) {
            end_run();
            append_control_escape(out, byte);
            run = ++at;
        } else if (const auto piece = utf8_piece_at(bytes, at); piece.valid) {
            at += piece.length;
        } else {
            end_run();
            out += kUtf8Replacement;
            run = at += piece.length;
        }
    }
    end_run();
    out += '"';
}

std::string ascii_json_text(std::string_view utf8_json) {
    const auto bytes = bytes_of(utf8_json);
    std::string out;
    out.reserve(utf8_json.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes[at] < 0x7f) {
            out += static_cast<char>(bytes[at++]);
            continue;
        }
        const auto piece = utf8_piece_at(bytes, at);
        const auto point = piece.valid ? code_point(bytes.subspan(at, piece.length)) : 0xfffdu;
        if (point <= 0xffff) {
            append_unicode_escape(out, point);
        } else {
            // 0xd7c0 is 0xd800 less 0x10000 >> 10, which saves subtracting 0x10000 first: U+1F600
            // gives d83d and de00.
            append_unicode_escape(out, 0xd7c0u + (point >> 10));
            append_unicode_escape(out, 0xdc00u + (point & 0x3ffu));
        }
        at += piece.length;
    }
    return out;
}

}  // namespace zelvoft
