#include "shell/gtk/link_policy.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "shell/gtk/app_origin.hpp"

namespace zelvoft {
namespace {

// Web and mail addresses and phone numbers; never file:, javascript: or a custom scheme, which
// a handler could run or read from the machine.
constexpr std::array kOutsideSchemes{std::string_view("http:"), std::string_view("https:"),
                                     std::string_view("mailto:"), std::string_view("tel:")};

bool has_outside_scheme(std::string_view uri) {
    return std::ranges::any_of(kOutsideSchemes, [uri](std::string_view scheme) {
        return uri.size() > scheme.size() &&
               std::ranges::equal(uri.substr(0, scheme.size()), scheme, [](char left, char right) {
                   return std::tolower(static_cast<unsigned char>(left)) == right;
               });
    });
}

// A plain left click; Alt and Meta clicks belong to the desktop (window moves, downloads).
bool asks_for_elsewhere(const NavigationRequest& request) {
    if (!request.link_click || request.mouse_button != 1 || request.alt || request.meta) return false;
    return request.new_window || request.ctrl || request.shift;
}

}  // namespace

bool is_own_address(std::string_view uri) {
    const std::string origin(app_origin::kOrigin);
    return uri == origin || uri.starts_with(origin + "/") || uri.starts_with("about:") || uri.starts_with("blob:");
}

NavigationVerdict judge_navigation(const NavigationRequest& request) {
    if (asks_for_elsewhere(request) && has_outside_scheme(request.uri)) return NavigationVerdict::OpenOutside;
    if (is_own_address(request.uri)) return NavigationVerdict::Follow;
    return NavigationVerdict::Block;
}

}  // namespace zelvoft
