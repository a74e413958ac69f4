// The event plugin. Events reach the pages through the shell's own bridge, which every page
// subscribes to by itself; the page's event module still registers its listeners here, so
// each registration gets an id and an unregistration succeeds.
#include "shell/plugins/plugin_commands.hpp"
#include "shell/plugins/plugins.hpp"

namespace zelvoft::plugins {

void run_event_command(PluginCall& call) {
    if (call.command == "listen") return call.resolve(call.host.next_listener_id());
    if (call.command == "unlisten") return call.resolve();
    // The pages send no events to the back end.
    call.reject_unsupported();
}

}  // namespace zelvoft::plugins
