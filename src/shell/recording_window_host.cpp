/*
 * Stands in for real windows with one state record per label and a log of operations, both guarded
 * by one mutex. Operations other than close go through apply, which logs and then changes the
 * record; questions go through query, which logs nothing and answers false for an unknown label.
 * Windows are added only by the constructor.
 */
#include "shell/recording_window_host.hpp"

#include <fmt/format.h>

namespace zelvoft {

RecordingWindowHost::RecordingWindowHost(const std::vector<WindowDefinition>& windows) {
    for (const auto& definition : windows) {
        // The index operator creates the record. A window not created at start gets none, so
        // exists answers false for it and a later show does not bring it into being.
        if (definition.create_at_start) windows_[definition.label].visible = definition.visible;
    }
}

template <class Change>
void RecordingWindowHost::apply(std::string_view operation, std::string_view label, Change change) {
    std::lock_guard lock(mutex_);
    // Logged before the lookup, so an operation on an unknown label is still recorded although it
    // changes nothing. The change runs under the lock and must not call back into this host.
    operations_.push_back(fmt::format("{} {}", operation, label));
    if (auto found = windows_.find(label); found != windows_.end()) change(found->second);
}

template <class Query>
bool RecordingWindowHost::query(std::string_view label, Query query) {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(label);
    return found != windows_.end() && query(found->second);
}

bool RecordingWindowHost::exists(std::string_view label) {
    // The query is true for any record, so the answer is simply whether the label was found.
    return query(label, [](const WindowState&) { return true; });
}

void RecordingWindowHost::show(std::string_view label) {
    apply("show", label, [](WindowState& window) { window.visible = true; });
}

void RecordingWindowHost::hide(std::string_view label) {
    apply("hide", label, [](WindowState& window) { window.visible = false; });
}

void RecordingWindowHost::close(std::string_view label) {
    std::lock_guard lock(mutex_);
    operations_.push_back(fmt::format("close {}", label));
    // Removes the record instead of changing it, which apply cannot do. From then on exists is
    // false, and window commands for this label are rejected.
    if (auto found = windows_.find(label); found != windows_.end()) windows_.erase(found);
}

void RecordingWindowHost::minimize(std::string_view label) {
    apply("minimize", label, [](WindowState& window) { window.minimized = true; });
}

void RecordingWindowHost::maximize(std::string_view label) {
    apply("maximize", label, [](WindowState& window) { window.maximized = true; });
}

void RecordingWindowHost::unmaximize(std::string_view label) {
    apply("unmaximize", label, [](WindowState& window) { window.maximized = false; });
}

void RecordingWindowHost::toggle_maximize(std::string_view label) {
    // Reading and flipping happen under one lock, so two toggles at once cancel out.
    apply("toggle_maximize", label, [](WindowState& window) { window.maximized = !window.maximized; });
}

bool RecordingWindowHost::is_maximized(std::string_view label) {
    return query(label, [](const WindowState& window) { return window.maximized; });
}

bool RecordingWindowHost::is_visible(std::string_view label) {
    return query(label, [](const WindowState& window) { return window.visible; });
}

void RecordingWindowHost::start_dragging(std::string_view label) {
    // There is no state to change; the call only leaves its entry in the log.
    apply("start_dragging", label, [](WindowState&) {});
}

void RecordingWindowHost::set_always_on_top(std::string_view label, bool on_top) {
    // The value becomes part of the operation's name, so the log reads "set_always_on_top true
    // main" for a window labelled main.
    apply(on_top ? "set_always_on_top true" : "set_always_on_top false", label,
          [on_top](WindowState& window) { window.always_on_top = on_top; });
}

bool RecordingWindowHost::is_always_on_top(std::string_view label) {
    return query(label, [](const WindowState& window) { return window.always_on_top; });
}

void RecordingWindowHost::set_focus(std::string_view label) {
    apply("set_focus", label, [](WindowState& window) { window.focused = true; });
}

std::vector<std::string> RecordingWindowHost::operations() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can read it while further operations are
    // logged.
    return operations_;
}

}  // namespace zelvoft
