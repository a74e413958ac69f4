/*
 * Routes each command by its name: plugin calls end at the plugin handler or in a rejection,
 * others at the application handler, with a rejection here when it answers false.
 */
#include "shell/shell.hpp"

#include <fmt/format.h>

namespace zelvoft {

Shell::Shell(App& app, InvokeHandler application_commands)
    : app_(app), application_commands_(std::move(application_commands)) {}

void Shell::invoke(Invocation invocation) {
    if (invocation.command.starts_with("plugin:")) {
        if (plugins_) {
            plugins_(app_, invocation);
        } else {
            invocation.responder.reject(fmt::format("Command {} not allowed by ACL", invocation.command));
        }
        return;
    }
    // Copied first, because the handler gets the invocation by mutable reference and may move
    // parts out of it.
    const auto name = invocation.command;
    const auto responder = invocation.responder;
    if (!application_commands_(app_, invocation)) {
        responder.reject(fmt::format("Command {} not found", name));
    }
}

void Shell::invoke_async(Invocation invocation) {
    // The queued work holds a bare `this`, so the shell must outlive it.
    app_.runtime().post([this, invocation = std::move(invocation)]() mutable { invoke(std::move(invocation)); });
}

}  // namespace zelvoft
