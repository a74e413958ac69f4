#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "shell/plugins/plugin_commands.hpp"
#include "shell/plugins/plugins.hpp"

namespace zelvoft::plugins {

void run_process_command(PluginCall& call) {
    if (call.command != "restart") return call.reject_unsupported();
    call.host.restart();
    // Still here: the new start could not replace this process.
    call.reject(fmt::format("the application could not be restarted: {}", std::strerror(errno)));
}

}  // namespace zelvoft::plugins
