/*
 * Checks how parse_ansi cuts one unit of bytes into styled segments and what style it leaves
 * behind. The state goes in as the style at the start of the unit and is updated in place, so the
 * end style of one call is the start style of the next. Most rules are rows of a table that one
 * loop runs, each with a fresh state; two further tests keep one state over several calls to show
 * what is carried between units and what is not.
 */
#include "ansi/segmenter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brevanta::ansi {

// Readable failure output; found by GoogleTest through argument-dependent lookup.
void PrintTo(const TextSegment& s, std::ostream* out) {
    *out << "{text=\"" << s.text << "\" hex=" << s.hex << " fg=" << int(s.fg) << " bg=" << int(s.bg)
         << " bold=" << s.bold << " dim=" << s.dim << " underline=" << s.underline << "}";
}

namespace {

// The iterators do not convert to bytes, so the braces pick the vector's range constructor. Bytes
// above 0x7F keep their bit pattern, so "\xFF" becomes 255.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The defaults mean no style at all, so a row names only what differs. Designated initialisers
// must follow the order of declaration, so reordering these fields breaks the rows.
struct Style {
    std::uint8_t fg = 0;
    std::uint8_t bg = 0;
    bool bold = false;
    bool dim = false;
    bool underline = false;
};

// The hex is given by hand and not derived from the text, because the two may differ: "Hello" goes
// with 48656C6C6F0D0A, which still holds the line end. The values are filled in by position and
// must follow TextSegment's field order.
TextSegment segment(std::string text, std::string hex, Style style = {}) {
    return {std::move(text), std::move(hex), style.fg, style.bg, style.bold, style.dim, style.underline};
}

AnsiState state_of(Style style) { return {style.fg, style.bg, style.bold, style.dim, style.underline}; }

// The end style is checked apart from the segments, since a sequence may change the state where no
// segment shows it, as with a reset just before the line end.
struct SegmenterCase {
    std::string name;
    std::string input;
    Style start;
    std::vector<TextSegment> segments;
    Style end;
};

// Kept as a separate string because a \x escape takes in all hex digits that follow: "\x1bA" would
// be read as one number, whereas esc + "A" stays two bytes.
const std::string esc = "\x1b";

// A segment's hex leaves out recognised style sequences but keeps trimmed line ends; a unit that
// is nothing but a sequence shows that sequence as hex with empty text. Codes are taken one by
// one, so in 38;5;31 only the 31 has an effect. A number above 255 must be skipped, not wrapped:
// 300 would wrap to 44, a valid background. The length limit counts the whole sequence: ESC, the
// bracket, 17 digits and the m make 20 bytes.
std::vector<SegmenterCase> segmenter_cases() {
    return {
        {"plain line", "Hello\r\n", {}, {segment("Hello", "48656C6C6F0D0A")}, {}},
        {"coloured line, reset before the line end", esc + "[31mRED" + esc + "[0m\r\n", {},
         {segment("RED", "524544", {.fg = 31})}, {}},
        {"line end alone", "\r\n", {}, {segment("", "0D0A")}, {}},
        {"sequence alone keeps its style", esc + "[31m", {}, {segment("", "1B5B33316D", {.fg = 31})}, {.fg = 31}},
        {"empty input", "", {.fg = 31}, {}, {.fg = 31}},
        {"several codes at once", esc + "[1;4;31mX", {},
         {segment("X", "58", {.fg = 31, .bold = true, .underline = true})},
         {.fg = 31, .bold = true, .underline = true}},
        {"no parameters reset", esc + "[mX", {.fg = 31, .bg = 44, .bold = true, .dim = true, .underline = true},
         {segment("X", "58")}, {}},
        {"empty fields change nothing", esc + "[;mX", {.fg = 31}, {segment("X", "58", {.fg = 31})}, {.fg = 31}},
        {"number above 255 is skipped", esc + "[300;32mX", {}, {segment("X", "58", {.fg = 32})}, {.fg = 32}},
        {"leading zeros", esc + "[031mX", {}, {segment("X", "58", {.fg = 31})}, {.fg = 31}},
        {"extended colour introducers act alone", esc + "[38;5;31mX", {}, {segment("X", "58", {.fg = 31})},
         {.fg = 31}},
        {"bright foreground and background", esc + "[97;104mX", {}, {segment("X", "58", {.fg = 97, .bg = 104})},
         {.fg = 97, .bg = 104}},
        {"default colours", esc + "[39;49mX", {.fg = 31, .bg = 44, .bold = true}, {segment("X", "58", {.bold = true})},
         {.bold = true}},
        {"22 ends bold and dim", esc + "[1;2mA" + esc + "[22mB", {},
         {segment("A", "41", {.bold = true, .dim = true}), segment("B", "42")}, {}},
        {"24 ends underline", esc + "[4mA" + esc + "[24mB", {},
         {segment("A", "41", {.underline = true}), segment("B", "42")}, {}},
        {"unsupported codes do nothing", esc + "[3;5;7;48mX", {.fg = 33}, {segment("X", "58", {.fg = 33})},
         {.fg = 33}},
        {"style changes cut runs", "A" + esc + "[31mB" + esc + "[0mC", {},
         {segment("A", "41"), segment("B", "42", {.fg = 31}), segment("C", "43")}, {}},
        {"not a style sequence stays text", esc + "[2JA", {}, {segment(esc + "[2JA", "1B5B324A41")}, {}},
        {"foreign byte in parameters stays text", esc + "[3a1mX", {}, {segment(esc + "[3a1mX", "1B5B3361316D58")}, {}},
        {"ESC at the end stays text", "A" + esc, {}, {segment("A" + esc, "411B")}, {}},
        {"ESC without bracket stays text", esc + "A", {}, {segment(esc + "A", "1B41")}, {}},
        {"20-byte sequence is recognised", esc + "[00000000000000031mX", {}, {segment("X", "58", {.fg = 31})},
         {.fg = 31}},
        {"21-byte sequence stays text", esc + "[000000000000000031mX", {},
         {segment(esc + "[000000000000000031mX", "1B5B3030303030303030303030303030303033316D58")}, {}},
        {"broken sequence before a good one", esc + "[" + esc + "[31mA", {},
         {segment(esc + "[", "1B5B"), segment("A", "41", {.fg = 31})}, {.fg = 31}},
        {"all trailing line ends go, the hex keeps them", "A\r\n\n\r", {}, {segment("A", "410D0A0A0D")}, {}},
        {"inner and leading line ends stay", "\nA\r\nB\r\n", {}, {segment("\nA\r\nB", "0A410D0A420D0A")}, {}},
        {"run of only line ends between sequences is dropped", "A" + esc + "[0m\r\n" + esc + "[32mB", {},
         {segment("A", "41"), segment("B", "42", {.fg = 32})}, {.fg = 32}},
        {"ill-formed UTF-8 shows U+FFFD, hex keeps the bytes", "A\xFF" "B", {},
         {segment("A\xEF\xBF\xBD" "B", "41FF42")}, {}},
        {"truncated character before a style sequence is one U+FFFD", "A\xE4\xBD" "\x1b[31mB", {},
         {segment("A\xEF\xBF\xBD", "41E4BD"), segment("B", "42", {.fg = 31})}, {.fg = 31}},
        {"UTF-8 text passes", "\xE4\xBD\xA0\xE5\xA5\xBD", {}, {segment("\xE4\xBD\xA0\xE5\xA5\xBD", "E4BDA0E5A5BD")},
         {}},
    };
}

TEST(AnsiSegmenter, CutsStylesAndText) {
    for (const auto& c : segmenter_cases()) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so that a style left by one row cannot leak into the next.
        AnsiState state = state_of(c.start);
        // This call also moves the state on, so it has to come before the check of the end style.
        EXPECT_EQ(parse_ansi(bytes_of(c.input), state), c.segments);
        EXPECT_EQ(state, state_of(c.end));
    }
}

// The sequence at the end of the first unit yields no segment of its own, because the unit already
// has text; its effect is first seen on "B". The reset in the third unit works before "C" is cut,
// so "C" is plain again.
TEST(AnsiSegmenter, CarriesStyleFromOneUnitToTheNext) {
    AnsiState state;
    EXPECT_EQ(parse_ansi(bytes_of("A\x1b[1;31m"), state), std::vector{segment("A", "41")});
    EXPECT_EQ(parse_ansi(bytes_of("B\r\n"), state), std::vector{segment("B", "420D0A", {.fg = 31, .bold = true})});
    EXPECT_EQ(parse_ansi(bytes_of("\x1b[0mC"), state), std::vector{segment("C", "43")});
}

TEST(AnsiSegmenter, SequenceSplitAcrossUnitsIsText) {
    // Units are cut by time and line ends, not by sequence boundaries; a split sequence is
    // shown as it came rather than guessed at.
    AnsiState state;
    // The unfinished sequence comes out at once as text with its bytes 1B 5B 33. Nothing is held
    // back for the next call, which therefore sees "1mB" as ordinary characters.
    EXPECT_EQ(parse_ansi(bytes_of("A\x1b[3"), state), std::vector{segment("A\x1b[3", "411B5B33")});
    EXPECT_EQ(parse_ansi(bytes_of("1mB"), state), std::vector{segment("1mB", "316D42")});
    // Neither half counted as a style sequence, so the state is still the default one.
    EXPECT_EQ(state, AnsiState{});
}

}  // namespace
}  // namespace brevanta::ansi
