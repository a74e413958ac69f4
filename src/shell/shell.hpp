#pragma once
// The desktop shell's entry for command calls. Both doors hand every invocation here, on a
// worker thread of the runtime: plugin commands ("plugin:<name>|<command>") go to the plugin
// router, every other name to the application's invoke handler.
#include <functional>

#include "shell/app.hpp"
#include "shell/invocation.hpp"

namespace zelvoft {

class Shell {
public:
    // Answers false for a name it does not know, leaving the invocation unanswered.
    using InvokeHandler = std::function<bool(App&, Invocation&)>;
    using PluginHandler = std::function<void(App&, Invocation&)>;

    Shell(App& app, InvokeHandler application_commands);

    void set_plugin_handler(PluginHandler handler) { plugins_ = std::move(handler); }

    // Takes one call from a door. Must not be called on the GTK main loop thread.
    void invoke(Invocation invocation);

    // Hands the call to a worker thread first; what the doors use.
    void invoke_async(Invocation invocation);

    App& app() { return app_; }

private:
    App& app_;
    InvokeHandler application_commands_;
    PluginHandler plugins_;
};

}  // namespace zelvoft
