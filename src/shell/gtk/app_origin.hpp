#pragma once
// Where the pages of the windows live: a custom URI scheme answered from the embedded assets,
// so nothing of the front end is read from disk or fetched from a network.
#include <string>
#include <string_view>

namespace zelvoft::app_origin {

inline constexpr std::string_view kScheme = "zelvoft";
inline constexpr std::string_view kHost = "localhost";
inline constexpr std::string_view kOrigin = "zelvoft://localhost";

// The address of a window's page ("index.html", "/waiting.html") under the origin.
inline std::string page_url(std::string_view page) {
    while (page.starts_with('/')) page.remove_prefix(1);
    std::string url(kOrigin);
    url += '/';
    url += page;
    return url;
}

}  // namespace zelvoft::app_origin
