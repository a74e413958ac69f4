#include "ansi/segmenter.hpp"

#include "ansi/hex.hpp"
#include "base/text/utf8_lossy.hpp"

#include <algorithm>
#include <optional>

namespace brevanta::ansi {
namespace {

constexpr std::uint8_t escape = 0x1B;
// ESC to "m" inclusive; anything longer is not taken for a style sequence, so a stray ESC
// cannot swallow a whole line of text.
constexpr std::size_t longest_sequence = 20;

using Bytes = std::span<const std::uint8_t>;

void apply_sgr_code(unsigned code, AnsiState& state) {
    if (code == 0) {
        state = AnsiState{};
    } else if (code == 1) {
        state.bold = true;
    } else if (code == 2) {
        state.dim = true;
    } else if (code == 4) {
        state.underline = true;
    } else if (code == 22) {
        state.bold = false;
        state.dim = false;
    } else if (code == 24) {
        state.underline = false;
    } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
        state.fg = static_cast<std::uint8_t>(code);
    } else if (code == 39) {
        state.fg = 0;
    } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
        state.bg = static_cast<std::uint8_t>(code);
    } else if (code == 49) {
        state.bg = 0;
    }
    // Every other code (blink, inverse, 256-colour and true-colour introducers, ...) is not
    // drawn; its fields are ignored one by one.
}

// Fields are parsed on their own: an empty field or one above 255 is skipped.
void apply_sgr_parameters(Bytes parameters, AnsiState& state) {
    if (parameters.empty()) {
        apply_sgr_code(0, state);
        return;
    }
    auto field_start = parameters.begin();
    while (true) {
        const auto field_end = std::find(field_start, parameters.end(), ';');
        if (field_start != field_end) {
            unsigned value = 0;
            bool in_range = true;
            for (auto digit = field_start; digit != field_end && in_range; ++digit) {
                value = value * 10 + (*digit - '0');
                in_range = value <= 255;
            }
            if (in_range) apply_sgr_code(value, state);
        }
        if (field_end == parameters.end()) break;
        field_start = field_end + 1;
    }
}

// Index of the "m" closing a style sequence whose ESC is at `escape_index`, if there is one.
std::optional<std::size_t> sgr_end(Bytes bytes, std::size_t escape_index) {
    const std::size_t first = escape_index + 2;
    const std::size_t limit = std::min(escape_index + longest_sequence, bytes.size());
    for (std::size_t index = first; index < limit; ++index) {
        if (bytes[index] != 'm') continue;
        const auto parameters = bytes.subspan(first, index - first);
        const bool well_formed = std::all_of(parameters.begin(), parameters.end(),
                                             [](std::uint8_t byte) { return (byte >= '0' && byte <= '9') || byte == ';'; });
        return well_formed ? std::optional{index} : std::nullopt;
    }
    return std::nullopt;
}

TextSegment styled_segment(std::string text, Bytes raw, const AnsiState& state) {
    return TextSegment{std::move(text), bytes_to_hex(raw), state.fg, state.bg, state.bold, state.dim, state.underline};
}

// Line ends at the end of a run would show as empty lines in the terminal view; the hex
// keeps them.
void emit_run(Bytes run, const AnsiState& state, std::vector<TextSegment>& segments) {
    std::string text = zelvoft::utf8_lossy(run);
    const auto kept = text.find_last_not_of("\r\n");
    text.erase(kept == std::string::npos ? 0 : kept + 1);
    if (text.empty()) return;
    segments.push_back(styled_segment(std::move(text), run, state));
}

}  // namespace

std::vector<TextSegment> parse_ansi(std::span<const std::uint8_t> bytes, AnsiState& state) {
    std::vector<TextSegment> segments;
    std::size_t scan = 0;
    std::size_t run_start = 0;
    while (true) {
        const auto found = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(scan), bytes.end(), escape);
        if (found == bytes.end()) break;
        const auto escape_index = static_cast<std::size_t>(found - bytes.begin());
        scan = escape_index + 1;
        if (scan == bytes.size() || bytes[scan] != '[') continue;
        const auto end = sgr_end(bytes, escape_index);
        if (!end) continue;
        if (run_start < escape_index) {
            emit_run(bytes.subspan(run_start, escape_index - run_start), state, segments);
        }
        apply_sgr_parameters(bytes.subspan(escape_index + 2, *end - escape_index - 2), state);
        run_start = scan = *end + 1;
    }
    if (run_start < bytes.size()) emit_run(bytes.subspan(run_start), state, segments);
    // A unit made only of line ends or style sequences still shows, as one empty segment.
    if (!bytes.empty() && segments.empty()) {
        segments.push_back(styled_segment("", bytes, state));
    }
    return segments;
}

}  // namespace brevanta::ansi
