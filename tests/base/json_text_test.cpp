// Event payloads written by hand must read exactly as the JSON library writes them: a page
// cannot tell which way an event was written, whatever bytes a device sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/json_text.hpp"

namespace zelvoft {
namespace {

std::string library_text(const std::string& text, bool ascii) {
    return Json(text).dump(-1, ' ', ascii, Json::error_handler_t::replace);
}

std::string written_text(const std::string& text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

void expect_as_the_library_writes(const std::string& text) {
    const auto written = written_text(text);
    ASSERT_EQ(written, library_text(text, false)) << ::testing::PrintToString(text);
    ASSERT_EQ(ascii_json_text(written), library_text(text, true)) << ::testing::PrintToString(text);
}

// Every string of `length` bytes drawn from `alphabet`.
std::vector<std::string> all_strings(const std::string& alphabet, std::size_t length) {
    std::vector<std::string> strings{""};
    for (std::size_t step = 0; step < length; ++step) {
        std::vector<std::string> longer;
        for (const auto& prefix : strings) {
            for (const char byte : alphabet) longer.push_back(prefix + byte);
        }
        strings = std::move(longer);
    }
    return strings;
}

TEST(JsonText, TextsOfDevicesAndPeopleAreWrittenAsTheLibraryWritesThem) {
    const std::string cases[] = {
        "",
        "plain ASCII, with blanks",
        "quote \" and backslash \\ and slash /",
        std::string("\0\x01\x07\b\t\n\x0b\f\r\x1b[31m\x1f\x20\x7f", 16),
        "正在启动…",
        "\xf0\x9f\x93\xa1 link \xe2\x80\xa8 \xe2\x80\xa9 \xef\xbf\xbd",
        "caf\xe9!",                                      // Latin-1 from a device
        "\xe6\xad", "\xe6\xad<", "\xf0\x9f\x93",         // sequences cut short
        "\xc0\x80", "\xe0\x80\x80", "\xed\xa0\x80",      // overlong forms and a surrogate
        "\xf4\x90\x80\x80", "\x80\xbf", "\xff\xfe",      // past U+10FFFF, stray bytes
        "ok\r\n\xff\xff\"\\\x1b[0m",
    };
    for (const auto& text : cases) expect_as_the_library_writes(text);
}

TEST(JsonText, EveryOneAndTwoByteStringIsWrittenAsTheLibraryWritesIt) {
    for (unsigned first = 0; first < 256; ++first) {
        expect_as_the_library_writes(std::string(1, static_cast<char>(first)));
        for (unsigned second = 0; second < 256; ++second) {
            expect_as_the_library_writes(std::string{static_cast<char>(first), static_cast<char>(second)});
        }
    }
}

TEST(JsonText, EveryShortMixOfLeadContinuationAndEscapedBytesIsWrittenAsTheLibraryWritesIt) {
    // The bytes at which UTF-8 decoding and escaping change their mind.
    const std::string edges = "A\x1f\"\\\x7f\x80\x8f\x90\x9f\xa0\xbf\xc1\xc2\xdf\xe0\xed\xef\xf0\xf4\xf5";
    for (const auto& text : all_strings(edges, 3)) expect_as_the_library_writes(text);
    const std::string four_byte_edges = "A\x80\x8f\x90\xbf\xe0\xf0\xf4\xf5";
    for (const auto& text : all_strings(four_byte_edges, 4)) expect_as_the_library_writes(text);
}

}  // namespace
}  // namespace zelvoft
