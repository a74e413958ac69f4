#include "shell/gtk/web_view_factory.hpp"

#include <string>

#include "shell/gtk/app_origin.hpp"
#include "shell/gtk/link_policy.hpp"
#include "shell/gtk/rendering_choice.hpp"
#include "shell/gtk/script_bridge.hpp"
#include "shell/opener.hpp"
#include "base/log/log.hpp"

namespace zelvoft {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::target("app_lib::desktop");
    return instance;
}

NavigationRequest request_of(WebKitPolicyDecisionType type, WebKitNavigationAction* action, const char* uri) {
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    return NavigationRequest{
        .uri = uri,
        .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
        .link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
        .mouse_button = webkit_navigation_action_get_mouse_button(action),
        .ctrl = (modifiers & GDK_CONTROL_MASK) != 0,
        .shift = (modifiers & GDK_SHIFT_MASK) != 0,
        .alt = (modifiers & GDK_MOD1_MASK) != 0,
        .meta = (modifiers & (GDK_META_MASK | GDK_SUPER_MASK)) != 0,
    };
}

// The launcher is awaited on the runtime, never on the main loop.
boost::asio::awaitable<void> open_outside_task(std::string uri) {
    if (const auto opened = co_await open_with_default_handler(uri); !opened) {
        logger()->error("Could not open {}: {}", uri, opened.error());
    }
}

void open_outside(Shell& shell, std::string uri) { shell.app().runtime().spawn(open_outside_task(std::move(uri))); }

// Pages hold the command door, so a web view shows nothing but the application's own pages:
// a link to elsewhere, or a file dropped where the page takes no drops (which WebKit would
// open in place of the application), leaves the page as it is. A link that the user asked to
// open elsewhere goes to the desktop's default handler.
gboolean keep_to_own_pages(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           gpointer shell) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri) uri = "";
    switch (judge_navigation(request_of(type, action, uri))) {
        case NavigationVerdict::Follow:
            return FALSE;
        case NavigationVerdict::OpenOutside:
            logger()->info("Opening {} with the default handler", uri);
            open_outside(*static_cast<Shell*>(shell), uri);
            break;
        case NavigationVerdict::Block:
            logger()->warn("Blocked navigation to {}", *uri ? uri : "(none)");
            break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean report_load_failure(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    // A load that a newer one replaced did not fail.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
    logger()->error("Page {} failed to load: {}", uri, error->message);
    return FALSE;
}

void report_web_process_end(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    const char* uri = webkit_web_view_get_uri(view);
    logger()->error("The web process of {} ended ({})", uri ? uri : "(no page)",
                    reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
}

}  // namespace

GtkWidget* make_web_view(WebKitWebContext* context, const WindowDefinition& definition, Shell& shell,
                         std::shared_ptr<MainLoopQueue> queue) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    install_script_bridge(content, definition.label, shell, std::move(queue));
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    if (!may_composite_with_gl(current_rendering_environment())) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    if (definition.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    // With the window's own drop handler on, drops belong to the window and not to its page;
    // nothing here listens for them, so such a window simply takes no drops.
    if (definition.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view));

    g_signal_connect(view, "decide-policy", G_CALLBACK(keep_to_own_pages), &shell);
    g_signal_connect(view, "load-failed", G_CALLBACK(report_load_failure), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(report_web_process_end), nullptr);

    webkit_web_view_load_uri(view, app_origin::page_url(definition.page).c_str());
    return GTK_WIDGET(view);
}

}  // namespace zelvoft
