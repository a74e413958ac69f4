/*
 * Picks a content type in three steps, the first match winning: binary signature, HTML opening
 * tag, then the extension of the name. Content therefore outranks the name, and a file called
 * "logo.png" that holds JPEG bytes is served as "image/jpeg". The returned views point at string
 * literals, so they outlive the arguments.
 */
#include "shell/assets/content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace zelvoft {
namespace {

struct Signature {
    std::string_view prefix;  // '?' matches any byte
    std::string_view content_type;
};

// Only formats that cannot be mistaken for one another: an XML prolog is left out on purpose,
// so SVG pictures keep the type of their extension.
constexpr std::array kBinarySignatures = {
    Signature{"\x89PNG\r\n\x1a\n", "image/png"},
    Signature{"\xff\xd8\xff", "image/jpeg"},
    Signature{"GIF87a", "image/gif"},
    Signature{"GIF89a", "image/gif"},
    Signature{"RIFF????WEBPVP", "image/webp"},
    Signature{std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
    Signature{"wOFF", "application/font-woff"},
    Signature{"wOF2", "application/font-woff"},
    Signature{"%PDF-", "application/pdf"},
};

// Tags that open an HTML document, compared without letter case after leading white space and
// followed by a space or ">".
constexpr std::array<std::string_view, 16> kHtmlOpeners = {
    "<!doctype html", "<html", "<head", "<script", "<iframe", "<h1", "<div", "<font",
    "<table", "<a", "<style", "<title", "<b", "<body", "<br", "<p",
};

struct ExtensionType {
    std::string_view extension;
    std::string_view content_type;
};

// Extensions stand here in lower case without the dot, because the lookup compares them exactly
// with the output of lower_extension().
constexpr std::array kExtensionTypes = {
    ExtensionType{"html", "text/html"},
    ExtensionType{"htm", "text/html"},
    ExtensionType{"js", "text/javascript"},
    ExtensionType{"mjs", "text/javascript"},
    ExtensionType{"css", "text/css"},
    ExtensionType{"json", "application/json"},
    ExtensionType{"svg", "image/svg+xml"},
    ExtensionType{"png", "image/png"},
    ExtensionType{"jpg", "image/jpeg"},
    ExtensionType{"jpeg", "image/jpeg"},
    ExtensionType{"gif", "image/gif"},
    ExtensionType{"webp", "image/webp"},
    ExtensionType{"ico", "image/x-icon"},
    ExtensionType{"woff", "application/font-woff"},
    ExtensionType{"woff2", "application/font-woff"},
    ExtensionType{"ttf", "font/ttf"},
    ExtensionType{"otf", "font/otf"},
    ExtensionType{"wasm", "application/wasm"},
    ExtensionType{"txt", "text/plain"},
    ExtensionType{"pdf", "application/pdf"},
};

// A view without a copy, usable only while the bytes live.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool matches(std::string_view bytes, std::string_view prefix) {
    // std::equal walks the full prefix, so shorter content must be turned away first.
    if (bytes.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), bytes.begin(), [](char pattern, char byte) {
        return pattern == '?' || pattern == byte;
    });
}

bool starts_html(std::string_view bytes) {
    const auto start = bytes.find_first_not_of(" \t\n\f\r");
    // Empty or all-blank content has no tag, which leaves the decision to the extension.
    if (start == std::string_view::npos) return false;
    const std::string_view text = bytes.substr(start);
    return std::any_of(kHtmlOpeners.begin(), kHtmlOpeners.end(), [&](std::string_view opener) {
        // Covers the comparison below and also the byte after the tag, so content that is just
        // "<html" does not count.
        if (text.size() <= opener.size()) return false;
        const bool same_tag = std::equal(opener.begin(), opener.end(), text.begin(), [](char want, char got) {
            return want == std::tolower(static_cast<unsigned char>(got));
        });
        // The byte after the tag keeps short openers from matching longer names: "<b" fits the
        // start of "<base>", but the "a" that follows rejects it.
        const char after = text[opener.size()];
        return same_tag && (after == ' ' || after == '>');
    });
}

std::string lower_extension(std::string_view asset_name) {
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name. Cutting the folders off first stops a dot in a folder name from counting:
    // "/v1.2/readme" has no extension, while "/js/App.MJS" gives "mjs".
    const auto file_name = asset_name.substr(asset_name.find_last_of("/\\") + 1);
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string extension(file_name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

std::string_view content_type_for(std::string_view asset_name, std::span<const std::uint8_t> bytes) {
    const std::string_view text = as_text(bytes);
    for (const auto& signature : kBinarySignatures) {
        if (matches(text, signature.prefix)) return signature.content_type;
    }
    // This comes before the extension, so a ".txt" asset that begins with "<div>" is served as
    // HTML.
    if (starts_html(text)) return "text/html";

    const std::string extension = lower_extension(asset_name);
    for (const auto& known : kExtensionTypes) {
        if (known.extension == extension) return known.content_type;
    }
    // Reached by unknown extensions and by names without one, such as a router path.
    return "text/html";
}

}  // namespace zelvoft
