/*
 * Checks how a served file gets its content type from its name and its bytes. One parameterized
 * test passes both to the lookup and compares the answer; two groups of cases feed it. The first
 * group has bytes without a known signature, so the name decides, and the second sets recognisable
 * or nearly recognisable bytes against the name.
 */
#include <gtest/gtest.h>

#include "shell/assets/content_type.hpp"

namespace zelvoft {
namespace {

using namespace std::string_view_literals;

struct TypeCase {
    std::string_view name;
    std::string_view bytes;
    std::string_view content_type;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in a failure instead of a
// dump of the struct.
void PrintTo(const TypeCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class ContentType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(ContentType, FollowsTheSignatureElseTheExtension) {
    const auto& c = GetParam();
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(content_type_for(c.name, std::span(data, c.bytes.size())), c.content_type);
}

// Letter case in the extension does not matter, and an unknown or absent one gives text/html. In
// "v1.2/readme" the dot belongs to the folder, so the file counts as having no extension.
INSTANTIATE_TEST_SUITE_P(
    ByExtension, ContentType,
    ::testing::Values(TypeCase{"index.html", "", "text/html"},
                      TypeCase{"assets/index-abc12345.js", "export {};", "text/javascript"},
                      TypeCase{"assets/worker.mjs", "export {};", "text/javascript"},
                      TypeCase{"assets/index-abc12345.css", ":root{}", "text/css"},
                      TypeCase{"icons/bluetooth.svg", "<svg/>", "image/svg+xml"},
                      TypeCase{"device/manifest.json", "{}\n", "application/json"},
                      TypeCase{"assets/font.woff2", "", "application/font-woff"},
                      TypeCase{"assets/font.woff", "", "application/font-woff"},
                      TypeCase{"device/1.webp", "", "image/webp"},
                      TypeCase{"ICON.PNG", "", "image/png"},
                      TypeCase{"assets/MAIN.JS", "", "text/javascript"},
                      TypeCase{"sensor-icons/SOURCES.md", "# Sources\n", "text/html"},
                      TypeCase{"home", "", "text/html"},
                      TypeCase{"desktop/private-protocol", "", "text/html"},
                      TypeCase{"v1.2/readme", "", "text/html"}));

// Bytes win over the name: a .webp that starts with a doctype is a page, even after white space or
// in capitals. The `sv` suffix keeps the zero bytes; without it the RIFF sample would end after
// five bytes.
INSTANTIATE_TEST_SUITE_P(
    BySignature, ContentType,
    ::testing::Values(TypeCase{"device/3.webp", "<!DOCTYPE html>\n<html>", "text/html"},
                      TypeCase{"home", "\n  <HTML lang=\"zh\">", "text/html"},
                      TypeCase{"notes.txt", "<p>text</p>", "text/html"},
                      TypeCase{"picture.bin", "\x89PNG\r\n\x1a\n....", "image/png"},
                      TypeCase{"photo", "\xff\xd8\xff\xe0", "image/jpeg"},
                      TypeCase{"device/2.png", "RIFF\x10\x00\x00\x00WEBPVP8L"sv, "image/webp"},
                      TypeCase{"font", "wOF2\x00\x01"sv, "application/font-woff"},
                      TypeCase{"font", "wOFF\x00\x01"sv, "application/font-woff"},
                      // an XML prolog or a comment does not make a page: the extension decides
                      TypeCase{"icons/info.svg", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},
                      TypeCase{"icons/code.svg", "<!-- icon --><svg/>", "image/svg+xml"},
                      // a tag name must end where the opener ends
                      TypeCase{"style.css", "<brand>", "text/css"},
                      TypeCase{"script.js", "<a", "text/javascript"}));

}  // namespace
}  // namespace zelvoft
