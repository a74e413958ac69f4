#pragma once
// The application handle that commands receive: the context and the shell's services.
#include <string>

#include "shell/app_context.hpp"
#include "shell/event_bus.hpp"
#include "shell/folders.hpp"
#include "shell/runtime.hpp"
#include "shell/window_host.hpp"

namespace zelvoft {

namespace plugins {
class PickedPaths;
}

class App {
public:
    App(const AppContext& context, Runtime& runtime, EventBus& events, const AppFolders& folders)
        : context_(context), runtime_(runtime), events_(events), folders_(folders) {}

    // The window host is bound once, before the first command: the GTK host itself needs the
    // shell that holds this app.
    void bind_windows(WindowHost& windows) { windows_ = &windows; }
    // The files the user picked in the shell's dialogs; bound once the plugins exist (none in
    // a run without them).
    void bind_picked_paths(const plugins::PickedPaths& picked) { picked_paths_ = &picked; }

    const AppContext& context() const { return context_; }
    Runtime& runtime() { return runtime_; }
    WindowHost& windows() { return *windows_; }
    EventBus& events() { return events_; }
    const AppFolders& folders() const { return folders_; }
    const plugins::PickedPaths* picked_paths() const { return picked_paths_; }

    void emit(const std::string& event, const Json& payload) { events_.emit(event, payload); }
    // For frequent events whose payload is written as JSON text directly (see EventPayload).
    void emit_written(const std::string& event, std::string_view payload_json) {
        events_.emit_written(event, payload_json);
    }

private:
    const AppContext& context_;
    Runtime& runtime_;
    WindowHost* windows_ = nullptr;
    EventBus& events_;
    const AppFolders& folders_;
    const plugins::PickedPaths* picked_paths_ = nullptr;
};

}  // namespace zelvoft
