/*
 * Feeds judge_navigation a table of requests and checks which ones the view follows, which open
 * outside and which are blocked. In these cases the view's own origin and about:blank are
 * followed. Another address opens outside only when a left click on a link asks for it through a
 * new window, Ctrl or Shift, and its scheme is http, https, mailto or tel. The rest is blocked.
 */
#include <gtest/gtest.h>

#include "shell/gtk/link_policy.hpp"

namespace zelvoft {
namespace {

using enum NavigationVerdict;

// Modifiers and new_window stay at their defaults, so a row states only what differs from a plain
// click.
NavigationRequest left_click(const char* uri) {
    return NavigationRequest{.uri = uri, .link_click = true, .mouse_button = 1};
}

TEST(LinkPolicy, LinksTheUserSendsElsewhereOpenWithTheDefaultHandlerAndTheViewStays) {
    struct Case {
        const char* what;
        NavigationRequest request;
        NavigationVerdict verdict;
    };
    // Takes the request by value and returns it, so that a row can hold a changed copy inline.
    auto with = [](NavigationRequest request, auto change) {
        change(request);
        return request;
    };
    // An https link with new_window set opens outside, but adding Alt to that blocks it. The
    // script rows skip left_click, so link_click is not set and neither new_window nor Ctrl helps
    // them.
    const Case cases[] = {
        {"target _blank, https", with(left_click("https://example.com/a"), [](auto& r) { r.new_window = true; }),
         OpenOutside},
        {"target _blank, http", with(left_click("http://example.com"), [](auto& r) { r.new_window = true; }),
         OpenOutside},
        {"Ctrl, mailto", with(left_click("mailto:a@example.com"), [](auto& r) { r.ctrl = true; }), OpenOutside},
        {"Shift, tel", with(left_click("tel:+4912345"), [](auto& r) { r.shift = true; }), OpenOutside},
        {"upper-case scheme", with(left_click("HTTPS://example.com"), [](auto& r) { r.ctrl = true; }),
         OpenOutside},
        {"plain click in place", left_click("https://example.com"), Block},
        {"Alt held", with(left_click("https://example.com"), [](auto& r) { r.new_window = r.alt = true; }), Block},
        {"Meta held", with(left_click("https://example.com"), [](auto& r) { r.ctrl = r.meta = true; }), Block},
        {"middle button", with(left_click("https://example.com"), [](auto& r) { r.new_window = true; r.mouse_button = 2; }),
         Block},
        {"script's window.open", NavigationRequest{.uri = "https://example.com", .new_window = true}, Block},
        {"script navigation with Ctrl", NavigationRequest{.uri = "https://example.com", .ctrl = true}, Block},
        {"file scheme", with(left_click("file:///etc/passwd"), [](auto& r) { r.new_window = true; }), Block},
        {"javascript scheme", with(left_click("javascript:alert(1)"), [](auto& r) { r.ctrl = true; }), Block},
        {"scheme alone", with(left_click("https:"), [](auto& r) { r.ctrl = true; }), Block},
        {"scheme as a prefix", with(left_click("httpsx://example.com"), [](auto& r) { r.ctrl = true; }), Block},
        {"own page", left_click("zelvoft://localhost/index.html"), Follow},
        {"own origin", NavigationRequest{.uri = "zelvoft://localhost"}, Follow},
        {"own page with Ctrl", with(left_click("zelvoft://localhost/#/home"), [](auto& r) { r.ctrl = true; }), Follow},
        {"look-alike origin", left_click("zelvoft://localhost.example.com/"), Block},
        {"about:blank", NavigationRequest{.uri = "about:blank"}, Follow},
        {"no address", NavigationRequest{.uri = ""}, Block},
    };
    // A failing row is named by its text, and the rows after it still run.
    for (const auto& c : cases) EXPECT_EQ(judge_navigation(c.request), c.verdict) << c.what;
}

}  // namespace
}  // namespace zelvoft
