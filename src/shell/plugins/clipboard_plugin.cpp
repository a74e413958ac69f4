/*
 * Carries out the clipboard plugin's single supported command, passing the text on and answering
 * with the outcome of the write.
 */
#include "shell/plugins/plugin_commands.hpp"
#include "shell/plugins/plugins.hpp"

namespace zelvoft::plugins {

void run_clipboard_command(PluginCall& call) {
    if (call.command != "write_text") return call.reject_unsupported();
    const auto text = call.string_arg("text");
    if (!text) return call.reject(text.error());
    call.answer(call.host.clipboard().write_text(text.value()));
}

}  // namespace zelvoft::plugins
