#pragma once
// The windows of a headless run: no display, but every window operation is answered and
// remembered, so the commands behave as they do with real windows.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app_context.hpp"
#include "shell/window_host.hpp"

namespace zelvoft {

class RecordingWindowHost final : public WindowHost {
public:
    struct WindowState {
        bool visible = false;
        bool maximized = false;
        bool minimized = false;
        bool always_on_top = false;
        bool focused = false;
    };

    explicit RecordingWindowHost(const std::vector<WindowDefinition>& windows);

    bool exists(std::string_view label) override;
    void show(std::string_view label) override;
    void hide(std::string_view label) override;
    void close(std::string_view label) override;
    void minimize(std::string_view label) override;
    void maximize(std::string_view label) override;
    void unmaximize(std::string_view label) override;
    void toggle_maximize(std::string_view label) override;
    bool is_maximized(std::string_view label) override;
    bool is_visible(std::string_view label) override;
    void start_dragging(std::string_view label) override;
    void set_always_on_top(std::string_view label, bool on_top) override;
    bool is_always_on_top(std::string_view label) override;
    void set_focus(std::string_view label) override;

    // Every operation asked for, as "<operation> <label>", in order.
    std::vector<std::string> operations() const;

private:
    // Records the operation and applies change to the window when it exists.
    template <class Change>
    void apply(std::string_view operation, std::string_view label, Change change);
    template <class Query>
    bool query(std::string_view label, Query query);

    mutable std::mutex mutex_;
    std::map<std::string, WindowState, std::less<>> windows_;
    std::vector<std::string> operations_;
};

}  // namespace zelvoft
