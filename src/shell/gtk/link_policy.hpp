#pragma once
// What becomes of a navigation that a page starts. A web view shows nothing but the
// application's own pages, because pages hold the command door; a link that the user asks to
// open elsewhere (a target "_blank", or Ctrl or Shift held on a left click) goes to the
// desktop's default handler instead, for the few schemes that a handler can take safely.
// Kept free of WebKit types so the rule is tested without a display.
#include <string_view>

namespace zelvoft {

struct NavigationRequest {
    std::string_view uri;
    // The page asked for a new window (a link's target "_blank"), not for a load in place.
    bool new_window = false;
    // Started by a click on a link, as opposed to a script, a form or a reload.
    bool link_click = false;
    // 1 is the left button; 0 when no mouse button started the navigation.
    unsigned mouse_button = 0;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

enum class NavigationVerdict {
    Follow,       // one of our own pages: load it
    OpenOutside,  // leave the page as it is and hand the address to the default handler
    Block,        // leave the page as it is and open nothing
};

bool is_own_address(std::string_view uri);

NavigationVerdict judge_navigation(const NavigationRequest& request);

}  // namespace zelvoft
