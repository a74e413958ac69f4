#include "base/text/utf8_lossy.hpp"

#include <algorithm>

namespace zelvoft {
namespace {

// The number of bytes of a sequence that a lead byte opens, or 0 for a byte that opens none.
std::size_t sequence_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

// The range of the byte after the lead; it rules out overlong forms, surrogates and code
// points past U+10FFFF.
bool valid_second_byte(std::uint8_t lead, std::uint8_t next) {
    switch (lead) {
        case 0xe0: return next >= 0xa0 && next <= 0xbf;
        case 0xed: return next >= 0x80 && next <= 0x9f;
        case 0xf0: return next >= 0x90 && next <= 0xbf;
        case 0xf4: return next >= 0x80 && next <= 0x8f;
        default: return next >= 0x80 && next <= 0xbf;
    }
}

bool continuation(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xbf; }

}  // namespace

Utf8Piece utf8_piece_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    const std::size_t length = sequence_length(bytes[at]);
    // How many bytes, from the lead on, form a valid prefix of the sequence.
    std::size_t valid = length == 0 ? 0 : 1;
    if (length > 1 && at + 1 < bytes.size() && valid_second_byte(bytes[at], bytes[at + 1])) {
        valid = 2;
        while (valid < length && at + valid < bytes.size() && continuation(bytes[at + valid])) ++valid;
    }
    if (length != 0 && valid == length) return {length, true};
    return {valid == 0 ? 1 : valid, false};
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Device text is mostly ASCII: such runs are copied whole.
        const auto run = std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(),
                                      [](std::uint8_t byte) { return byte >= 0x80; });
        const auto run_end = static_cast<std::size_t>(run - bytes.begin());
        text.append(reinterpret_cast<const char*>(bytes.data() + at), run_end - at);
        at = run_end;
        if (at == bytes.size()) break;
        const auto piece = utf8_piece_at(bytes, at);
        if (piece.valid) {
            text.append(reinterpret_cast<const char*>(bytes.data() + at), piece.length);
        } else {
            text += kUtf8Replacement;
        }
        at += piece.length;
    }
    return text;
}

}  // namespace zelvoft
