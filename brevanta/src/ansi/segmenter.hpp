#pragma once
// Cuts device bytes into styled text runs at ANSI SGR sequences. The style is carried in an
// AnsiState that the caller owns, so a colour switched on at the end of one received unit
// still applies to the first bytes of the next.
#include "ansi/text_segment.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace brevanta::ansi {

struct AnsiState {
    std::uint8_t fg = 0;
    std::uint8_t bg = 0;
    bool bold = false;
    bool dim = false;
    bool underline = false;

    friend bool operator==(const AnsiState&, const AnsiState&) = default;
};

// Segments of the bytes; `state` is left at the style in effect after the last sequence.
// Text is decoded as UTF-8 (ill-formed parts become U+FFFD) and loses its trailing CR/LF,
// while each segment's hex keeps every raw byte of its run.
std::vector<TextSegment> parse_ansi(std::span<const std::uint8_t> bytes, AnsiState& state);

}  // namespace brevanta::ansi
