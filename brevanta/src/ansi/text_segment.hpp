#pragma once
// One styled run of received or sent text, as the page draws it: the run's text, the raw
// bytes behind it, and the SGR style that was in effect. It is part of every transport_data
// record; the transport records take it from here.
#include "base/json.hpp"

#include <cstdint>
#include <string>

namespace brevanta::ansi {

struct TextSegment {
    std::string text;
    std::string hex;  // upper-case, two digits per byte, no separators
    std::uint8_t fg = 0;  // SGR foreground code, 0 for the default colour
    std::uint8_t bg = 0;  // SGR background code, 0 for the default colour
    bool bold = false;
    bool dim = false;
    bool underline = false;

    friend bool operator==(const TextSegment&, const TextSegment&) = default;
};

// Keys in declaration order: text, hex, fg, bg, bold, dim, underline.
void to_json(zelvoft::Json& json, const TextSegment& segment);

}  // namespace brevanta::ansi
