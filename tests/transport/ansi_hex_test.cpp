/*
 * Checks the hex helpers and the JSON form of a text segment by comparing exact results, down to
 * the wording of each error. Decoding is driven by a table: a row carries an input with either its
 * bytes or its error text, and one loop picks the branch from that. Stripping blanks is a separate
 * step that runs before decoding, so error positions count in the stripped text.
 */
#include "ansi/hex.hpp"
#include "ansi/text_segment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevanta::ansi {
namespace {

TEST(AnsiHex, BytesToHexIsUpperCaseWithoutSeparators) {
    EXPECT_EQ(bytes_to_hex(std::vector<std::uint8_t>{}), "");
    EXPECT_EQ(bytes_to_hex(std::vector<std::uint8_t>{0x00, 0x0A, 0xAB, 0xFF, 0x7E}), "000AABFF7E");
}

// Tabs and line ends pass through untouched, so a later decode_hex reports them as invalid
// characters instead of quietly joining the digits around them.
TEST(AnsiHex, StripRemovesBlanksOnly) {
    EXPECT_EQ(strip_hex_spaces("AA BB  CC"), "AABBCC");
    EXPECT_EQ(strip_hex_spaces(" 01 02 0a "), "01020a");
    EXPECT_EQ(strip_hex_spaces("AA\tBB\r\nCC"), "AA\tBB\r\nCC");
}

struct DecodeCase {
    std::string input;
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty when the input decodes
};

// Positions are byte offsets from zero: "AA\tB" has four bytes, an even number, and fails at
// offset 2. A byte from 0x80 up is named as the code point of the same number, so 0xC3 is shown as
// U+00C3, which is C3 83 in UTF-8.
TEST(AnsiHex, DecodesEitherCaseOrNamesTheFault) {
    const std::vector<DecodeCase> cases{
        {"", {}, ""},
        {"01020a", {0x01, 0x02, 0x0A}, ""},
        {"ABcdEf", {0xAB, 0xCD, 0xEF}, ""},
        {"0g", {}, "Invalid character 'g' at position 1"},
        {"123", {}, "Odd number of digits"},
        {"zz1", {}, "Odd number of digits"},  // length is checked before any digit
        {strip_hex_spaces("0 g"), {}, "Invalid character 'g' at position 1"},
        {"AA\tB", {}, "Invalid character '\\t' at position 2"},
        {"AA\r\n", {}, "Invalid character '\\r' at position 2"},
        {"0\n", {}, "Invalid character '\\n' at position 1"},
        {std::string("0\0", 2), {}, "Invalid character '\\0' at position 1"},
        {"0'", {}, "Invalid character '\\'' at position 1"},
        {"0\\", {}, "Invalid character '\\\\' at position 1"},
        {"0\"", {}, "Invalid character '\"' at position 1"},
        {"0\x01", {}, "Invalid character '\\u{1}' at position 1"},
        {"0\x1b", {}, "Invalid character '\\u{1b}' at position 1"},
        {"0\x7f", {}, "Invalid character '\\u{7f}' at position 1"},
        // Outside ASCII the first UTF-8 byte is shown as the character with that code.
        {"\xC3\xA9", {}, "Invalid character '\xC3\x83' at position 0"},
        {"0\xE4\xBD\xA0" "00", {}, "Invalid character '\xC3\xA4' at position 1"},
        {"0\xC2\xA0" "0", {}, "Invalid character '\xC3\x82' at position 1"},
        {"0\xAD", {}, "Invalid character '\\u{ad}' at position 1"},
        {"0\xA0", {}, "Invalid character '\\u{a0}' at position 1"},
        {"0\x85", {}, "Invalid character '\\u{85}' at position 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto decoded = decode_hex(c.input);
        if (c.error.empty()) {
            // ASSERT rather than EXPECT, because value() has nothing to give when decoding failed;
            // the price is that the first such row ends the whole test.
            ASSERT_TRUE(decoded.ok()) << decoded.error();
            EXPECT_EQ(decoded.value(), c.bytes);
        } else {
            ASSERT_FALSE(decoded.ok());
            EXPECT_EQ(decoded.error(), c.error);
        }
    }
}

TEST(AnsiTextSegment, JsonKeepsDeclaredKeyOrderAndEscapes) {
    const TextSegment segment{"A\x1b\"\\\t\r\n\b\f\x01\xE4\xBD\xA0", "41", 31, 44, true, false, true};
    EXPECT_EQ(zelvoft::Json(segment).dump(),
              R"({"text":"A\u001b\"\\\t\r\n\b\f\u0001)"
              "\xE4\xBD\xA0"
              R"(","hex":"41","fg":31,"bg":44,"bold":true,"dim":false,"underline":true})");
}

}  // namespace
}  // namespace brevanta::ansi
