#include "shell/assets/asset_protocol.hpp"

#include <algorithm>
#include <optional>

#include "shell/assets/content_type.hpp"
#include "base/text/utf8_lossy.hpp"
#include "base/log/log.hpp"

namespace zelvoft {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::target("app_lib::desktop");
    return instance;
}

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// A "%" that is not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

// The asset name of a request: its path without query or fragment, percent-decoded, with one
// leading and one trailing "/" removed; the bare origin names the main page.
std::string asset_name_of(std::string_view request_target) {
    std::string name = percent_decode(request_target.substr(0, request_target.find_first_of("?#")));
    if (name.starts_with('/')) name.erase(0, 1);
    if (name.ends_with('/')) name.pop_back();
    return name.empty() ? "index.html" : name;
}

// "/" and the name's parts joined by "/"; empty and "." parts go, ".." stays (and so names
// nothing), and a backslash separates like a slash.
std::string asset_key_of(std::string_view name) {
    std::string key;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (!part.empty() && part != ".") {
            key += '/';
            key += part;
        }
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

struct FoundAsset {
    std::string key;
    std::vector<std::uint8_t> bytes;
};

std::optional<FoundAsset> lookup(const AssetProvider& assets, std::string key) {
    auto bytes = assets.get(key);
    if (!bytes) return std::nullopt;
    return FoundAsset{std::move(key), std::move(*bytes)};
}

// The asset itself, else its page, else its folder's page, else the main page, so that every
// route of the front end's router loads the front end. A damaged stream counts as a miss.
std::optional<FoundAsset> find_with_fallback(const AssetProvider& assets, const std::string& name) {
    if (auto found = lookup(assets, asset_key_of(name))) return found;
    logger()->debug("Asset `{}` not found; fallback to {}.html", name, name);
    if (auto found = lookup(assets, asset_key_of(name + ".html"))) return found;
    logger()->debug("Asset `{}` not found; fallback to {}/index.html", name, name);
    if (auto found = lookup(assets, asset_key_of(name + "/index.html"))) return found;
    logger()->debug("Asset `{}` not found; fallback to index.html", name);
    return lookup(assets, asset_key_of("index.html"));
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

AssetResponse serve_asset(const AssetProvider& assets, std::string_view request_target, std::string_view origin) {
    const std::string name = asset_name_of(request_target);
    auto found = find_with_fallback(assets, name);
    if (!found) {
        logger()->error("asset not found: {}", name);
        return {500, "text/plain", std::string(origin), bytes_of(fmt::format("asset not found: {}", name))};
    }

    AssetResponse response;
    // Typed by the name that was asked for and the bytes served: a missing picture comes back as
    // the main page, typed as a page by its bytes, and fails to load as a picture.
    response.content_type = content_type_for(name, found->bytes);
    response.allow_origin = origin;
    response.body = found->key.ends_with(".html") ? bytes_of(utf8_lossy(found->bytes)) : std::move(found->bytes);
    return response;
}

}  // namespace zelvoft
