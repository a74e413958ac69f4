// The window plugin: the commands of the title bar and its queries, on the window the page
// names ("label"), or on the calling window when it names none (the drag region's calls).
#include <functional>
#include <map>

#include "shell/plugins/plugin_commands.hpp"

namespace zelvoft::plugins {
namespace {

using WindowCommand = std::function<Result<Json>(WindowHost&, const std::string& label, const PluginCall&)>;

// Fits a host method that returns nothing to the table's common signature, with null as the
// answer. The call through the member pointer is still virtual, so the override of the actual host
// runs.
WindowCommand action(void (WindowHost::*act)(std::string_view)) {
    return [act](WindowHost& windows, const std::string& label, const PluginCall&) -> Result<Json> {
        (windows.*act)(label);
        return Json(nullptr);
    };
}

WindowCommand query(bool (WindowHost::*ask)(std::string_view)) {
    return [ask](WindowHost& windows, const std::string& label, const PluginCall&) -> Result<Json> {
        return Json((windows.*ask)(label));
    };
}

Result<Json> set_always_on_top(WindowHost& windows, const std::string& label, const PluginCall& call) {
    const auto value = call.bool_arg("value");
    // Returns before the window is touched, so a bad "value" leaves its state as it was.
    if (!value) return fail(value.error());
    windows.set_always_on_top(label, value.value());
    return Json(nullptr);
}

const std::map<std::string, WindowCommand, std::less<>>& window_commands() {
    // Built on the first call and only read afterwards; C++ runs this initialisation once even
    // when several threads arrive together.
    static const std::map<std::string, WindowCommand, std::less<>> commands{
        {"minimize", action(&WindowHost::minimize)},
        {"toggle_maximize", action(&WindowHost::toggle_maximize)},
        {"internal_toggle_maximize", action(&WindowHost::toggle_maximize)},
        {"close", action(&WindowHost::close)},
        {"start_dragging", action(&WindowHost::start_dragging)},
        {"set_always_on_top", set_always_on_top},
        {"is_always_on_top", query(&WindowHost::is_always_on_top)},
        {"is_maximized", query(&WindowHost::is_maximized)},
        {"is_visible", query(&WindowHost::is_visible)},
    };
    return commands;
}

}  // namespace

void run_window_command(PluginCall& call) {
    const auto command = window_commands().find(call.command);
    if (command == window_commands().end()) return call.reject_unsupported();
    const auto named = call.optional_string_arg("label");
    if (!named) return call.reject(named.error());
    // An absent label means the calling window, while a label that could not be read was already
    // rejected above.
    const std::string label = named.value().value_or(call.invocation.window_label);
    auto& windows = call.app.windows();
    // Checked here for all commands because the handlers cannot tell: a host such as
    // RecordingWindowHost ignores an unknown label, and the page would take the null answer for
    // success.
    if (!windows.exists(label)) return call.reject("window not found");
    call.answer(command->second(windows, label, call));
}

}  // namespace zelvoft::plugins
