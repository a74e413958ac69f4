/*
 * Checks that converting bytes to text keeps valid UTF-8 as it is and puts U+FFFD in place of what
 * is invalid. Each case pairs input bytes with the expected text and runs as a test of its own.
 */
#include <gtest/gtest.h>

#include "base/text/utf8_lossy.hpp"

namespace zelvoft {
namespace {

// Views carry their length, so a case can contain a NUL byte. Such a case must give the length
// itself, as a plain literal would end at the NUL.
struct TextCase {
    std::string_view bytes;
    std::string_view text;
};

// GoogleTest finds this by its name and argument type and uses it to show the input of a failing
// case.
void PrintTo(const TextCase& c, std::ostream* out) { *out << ::testing::PrintToString(std::string(c.bytes)); }

class Utf8Lossy : public ::testing::TestWithParam<TextCase> {};

TEST_P(Utf8Lossy, ReplacesEachMaximalInvalidSequenceOnce) {
    const auto& c = GetParam();
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(utf8_lossy(std::span(data, c.bytes.size())), c.text);
}

constexpr std::string_view R = "\xef\xbf\xbd";  // U+FFFD

// E6 AD is a valid beginning and becomes one replacement. In E0 80 80 the second byte can never
// follow E0, so each of the three bytes gets its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Lossy,
    ::testing::Values(TextCase{"", ""},  //
                      TextCase{"<p>Zelvoft</p>", "<p>Zelvoft</p>"},
                      TextCase{"正在启动…", "正在启动…"},
                      TextCase{"\xf0\x9f\x93\xa1 link", "\xf0\x9f\x93\xa1 link"},
                      TextCase{std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
                      TextCase{"caf\xe9!", "caf\xef\xbf\xbd!"},
                      // a sequence cut short is one replacement, at the end or before ASCII
                      TextCase{"\xe6\xad", R},
                      TextCase{"\xe6\xad<", "\xef\xbf\xbd<"},
                      TextCase{"\xf0\x9f\x93", R},
                      // overlong forms, surrogates and code points past U+10FFFF: every byte
                      TextCase{"\xc0\x80", "\xef\xbf\xbd\xef\xbf\xbd"},
                      TextCase{"\xe0\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
                      TextCase{"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
                      TextCase{"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
                      TextCase{"\x80\xbf", "\xef\xbf\xbd\xef\xbf\xbd"},
                      TextCase{"\xff", R}));

}  // namespace
}  // namespace zelvoft
