// The dialog plugin. A file the user picks in an open or save dialog is then allowed to the
// file-system commands by its exact path, wherever it lies.
#include "shell/plugins/plugin_commands.hpp"
#include "shell/plugins/plugins.hpp"

namespace zelvoft::plugins {
namespace {

void remember_picked(PickedPaths& picked, const Json& answer) {
    if (answer.is_string()) picked.add(answer.get<std::string>());
    if (!answer.is_array()) return;
    for (const auto& path : answer) {
        if (path.is_string()) picked.add(path.get<std::string>());
    }
}

}  // namespace

void run_dialog_command(PluginCall& call) {
    const auto& kind = call.command;
    if (kind != "open" && kind != "save" && kind != "ask" && kind != "confirm" && kind != "message") {
        return call.reject_unsupported();
    }
    // The file dialogs take their settings as "options"; the message dialogs take them flat.
    const auto* nested = call.arg("options");
    const Json options = nested && nested->is_object() ? *nested : call.args;
    if (kind == "ask" || kind == "confirm" || kind == "message") {
        if (const auto message = call.string_arg("message"); !message) return call.reject(message.error());
    }
    const bool picks_files = kind == "open" || kind == "save";
    call.host.dialogs().show(
        kind, options,
        [responder = call.invocation.responder, &picked = call.host.picked_paths(), picks_files](Result<Json> answer) {
            if (!answer) return responder.reject(answer.error());
            if (picks_files) remember_picked(picked, answer.value());
            responder.resolve(std::move(answer.value()));
        });
}

}  // namespace zelvoft::plugins
