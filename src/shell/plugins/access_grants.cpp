/*
 * Builds the application's table of plugin command grants and decides calls against it. The
 * builder files each grant under its full command name and keeps scope entries apart, either under
 * a numeric id that grants refer to or under a plugin name. A check looks up the name, keeps the
 * grants whose window pattern fits the caller, and joins the scopes these bring with the plugin's
 * global ones. The result is a list of scope entries for the command to apply; paths and URLs are
 * not judged here.
 */
#include "shell/plugins/access_grants.hpp"

#include <fmt/format.h>
#include <fnmatch.h>

#include <initializer_list>

namespace zelvoft::plugins {
namespace {

// These ids only link a grant to its entry in command_scopes; a grant and its scope set must use
// the same one.
constexpr std::uint64_t kFsWriteScope = 1;
constexpr std::uint64_t kFsReadScope = 2;

CommandGrant main_window_grant(std::optional<std::uint64_t> scope = std::nullopt) { return {{"main"}, scope}; }

// Adds a grant for each command and never replaces one, so a command named in several calls
// collects several grants. "plugin:fs|mkdir", for example, ends up with two: one without a scope
// and one with kFsWriteScope. check_access goes through them all, so their order affects only the
// order of the scope entries.
void allow(AccessGrants& grants, std::string_view plugin, std::initializer_list<std::string_view> commands,
           std::optional<std::uint64_t> scope = std::nullopt) {
    for (const auto command : commands) {
        grants.allowed[fmt::format("plugin:{}|{}", plugin, command)].push_back(main_window_grant(scope));
    }
}

// The app-folder patterns that each of the two granted file-system sets brings along.
std::vector<Json> app_folder_paths() {
    std::vector<Json> entries;
    for (const auto pattern : {"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*", "$APPLOCALDATA",
                               "$APPLOCALDATA/*", "$APPCACHE", "$APPCACHE/*", "$APPLOG", "$APPLOG/*"}) {
        entries.push_back(Json{{"path", pattern}});
    }
    return entries;
}

AccessGrants build_application_grants() {
    AccessGrants grants;

    // The shell's built-in plugins: each one's default set; the application-information set
    // is granted twice, hence the second grant on its names.
    allow(grants, "app",
          {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"});
    allow(grants, "app",
          {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "shell_version"});
    allow(grants, "event", {"emit", "emit_to", "listen", "unlisten"});
    allow(grants, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
    allow(grants, "menu",
          {"append",
           "create_default",
           "get",
           "insert",
           "is_checked",
           "is_enabled",
           "items",
           "new",
           "popup",
           "prepend",
           "remove",
           "remove_at",
           "set_accelerator",
           "set_as_app_menu",
           "set_as_help_menu_for_nsapp",
           "set_as_window_menu",
           "set_as_windows_menu_for_nsapp",
           "set_checked",
           "set_enabled",
           "set_icon",
           "set_text",
           "text"});
    allow(grants, "path",
          {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
    allow(grants, "resources", {"close"});
    allow(grants, "tray",
          {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
           "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
    allow(grants, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
    allow(grants, "window",
          {"available_monitors",
           "current_monitor",
           "cursor_position",
           "get_all_windows",
           "inner_position",
           "inner_size",
           "internal_toggle_maximize",
           "is_always_on_top",
           "is_closable",
           "is_decorated",
           "is_enabled",
           "is_focused",
           "is_fullscreen",
           "is_maximizable",
           "is_maximized",
           "is_minimizable",
           "is_minimized",
           "is_resizable",
           "is_visible",
           "monitor_from_point",
           "outer_position",
           "outer_size",
           "primary_monitor",
           "scale_factor",
           "theme",
           "title"});
    // The window commands beyond the default set that the title bar needs.
    allow(grants, "window",
          {"close", "minimize", "toggle_maximize", "internal_toggle_maximize", "start_dragging", "set_always_on_top"});

    allow(grants, "clipboard-manager", {"write_text"});
    allow(grants, "dialog", {"ask", "confirm", "message", "open", "save"});
    allow(grants, "log", {"log"});
    allow(grants, "os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"});
    allow(grants, "haptics", {"impact_feedback", "notification_feedback", "selection_feedback", "vibrate"});
    allow(grants, "opener", {"open_url", "reveal_item_in_dir", "open_path"});
    allow(grants, "process", {"restart"});
    allow(grants, "updater", {"check", "download", "download_and_install", "install"});
    // Three of these names now hold two grants; as neither carries a scope, the outcome of a check
    // is the same as with one.
    allow(grants, "updater", {"check", "download", "download_and_install"});

    // The file system: its default set (unscoped), then the write and read groups, each with
    // its command scope. The two scope names grant no command of the plugin.
    allow(grants, "fs", {"mkdir", "scope-app-index"});
    allow(grants, "fs",
          {"exists", "read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
           "scope-app-recursive"});
    allow(grants, "fs",
          {"copy_file", "create", "ftruncate", "mkdir", "remove", "rename", "truncate", "write", "write_file",
           "write_text_file"},
          kFsWriteScope);
    allow(grants, "fs",
          {"exists", "fstat", "lstat", "open", "read", "read_dir", "read_file", "read_text_file",
           "read_text_file_lines", "read_text_file_lines_next", "seek", "stat", "unwatch", "watch"},
          kFsReadScope);

    const Json app_data_tree{{"path", "$APPDATA/**"}};
    grants.command_scopes[kFsWriteScope] = ScopeSet{{app_data_tree}, {}};
    grants.command_scopes[kFsReadScope] = ScopeSet{{app_data_tree}, {}};

    // Each granted set adds its widening and then the app-folder patterns.
    auto& fs_global = grants.global_scopes["fs"];
    // Each round adds 1 + 10 entries, so the global list of "fs" holds 22. A call of
    // "plugin:fs|exists" from the main window thus gets 23 allow entries: one from the read scope,
    // then these 22.
    for (int granted_set = 0; granted_set < 2; ++granted_set) {
        fs_global.allow.push_back(app_data_tree);
        for (auto& entry : app_folder_paths()) fs_global.allow.push_back(std::move(entry));
    }
    for (const auto pattern : {"mailto:*", "tel:*", "http://*", "https://*"}) {
        grants.global_scopes["opener"].allow.push_back(Json{{"url", pattern}});
    }
    return grants;
}

bool grant_matches(const CommandGrant& grant, std::string_view window_label) {
    // Every page of this application is served from its embedded assets, so every call has
    // the local origin that all grants name; only the window decides.
    const std::string label(window_label);
    // One fitting pattern is enough, and a grant without patterns fits no window. fnmatch needs a
    // NUL-terminated string, which a string_view does not promise, hence the copy above.
    for (const auto& pattern : grant.window_patterns) {
        if (fnmatch(pattern.c_str(), label.c_str(), 0) == 0) return true;
    }
    return false;
}

// Copies the entries, since the grants are shared by all calls and must stay as they are.
void append(std::vector<Json>& into, const std::vector<Json>& entries) {
    into.insert(into.end(), entries.begin(), entries.end());
}

}  // namespace

const AccessGrants& application_grants() {
    // Built on the first call; the language makes other threads that arrive meanwhile wait until
    // the table is complete.
    static const AccessGrants grants = build_application_grants();
    return grants;
}

// Cuts at the first bar after the prefix: "plugin:fs|read_dir" leaves "fs|read_dir", whose bar at
// index 2 gives "fs" and "read_dir". Further bars stay in the command, and empty parts are
// accepted, so a result does not mean that such a plugin or command exists.
std::optional<PluginCommandName> split_plugin_command(std::string_view full_name) {
    constexpr std::string_view prefix = "plugin:";
    if (!full_name.starts_with(prefix)) return std::nullopt;
    const auto rest = full_name.substr(prefix.size());
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    return PluginCommandName{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

Result<CallScope> check_access(const AccessGrants& grants, std::string_view full_name, std::string_view window_label) {
    // Made once so that a malformed name, an unknown command and a wrong window all give the page
    // the same text.
    const auto refusal = fail(fmt::format("Command {} not allowed by ACL", full_name));
    const auto name = split_plugin_command(full_name);
    if (!name) return refusal;
    // Looked up before the allowed grants, so a name that is in both maps is refused.
    if (grants.denied.contains(full_name)) return refusal;
    const auto allowed = grants.allowed.find(full_name);
    if (allowed == grants.allowed.end()) return refusal;

    CallScope scope;
    bool matched = false;
    for (const auto& grant : allowed->second) {
        if (!grant_matches(grant, window_label)) continue;
        // Noted before the scope is looked at: a grant without a scope still allows the command,
        // it just adds no entries. An id without a scope set likewise adds nothing and does not
        // refuse the call.
        matched = true;
        if (!grant.scope) continue;
        if (const auto found = grants.command_scopes.find(*grant.scope); found != grants.command_scopes.end()) {
            append(scope.allow, found->second.allow);
            append(scope.deny, found->second.deny);
        }
    }
    if (!matched) return refusal;
    // The global scope depends on the plugin alone, so it joins every allowed call of that plugin,
    // whichever grant matched. For a plugin with neither kind of scope the lists stay empty, and
    // the call is still allowed; a command that works on paths or URLs has to check them against
    // the lists itself.
    if (const auto global = grants.global_scopes.find(name->plugin); global != grants.global_scopes.end()) {
        append(scope.allow, global->second.allow);
        append(scope.deny, global->second.deny);
    }
    return scope;
}

}  // namespace zelvoft::plugins
