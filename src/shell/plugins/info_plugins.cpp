// The application-information and OS-information plugins.
#include "shell/plugins/plugin_commands.hpp"

namespace zelvoft::plugins {

void run_app_command(PluginCall& call) {
    const auto& package = call.app.context().package;
    if (call.command == "name") return call.resolve(package.name);
    if (call.command == "version") return call.resolve(package.version);
    call.reject_unsupported();
}

void run_os_command(PluginCall& call) {
    // The pages are written for the product's target system and read this as its type.
    if (call.command == "os_type") return call.resolve("windows");
    call.reject_unsupported();
}

void run_unused_plugin_command(PluginCall& call) { call.reject_unsupported(); }

}  // namespace zelvoft::plugins
