#pragma once
// The windows of the application as commands and plugins see them. The GTK host carries the
// requests out on the main loop, in the order they were made; the recording host stands in
// when the app runs headless and remembers what was asked of each window.
#include <string>
#include <string_view>

namespace zelvoft {

class WindowHost {
public:
    virtual ~WindowHost() = default;

    virtual bool exists(std::string_view label) = 0;
    virtual void show(std::string_view label) = 0;
    virtual void hide(std::string_view label) = 0;
    virtual void close(std::string_view label) = 0;
    virtual void minimize(std::string_view label) = 0;
    virtual void maximize(std::string_view label) = 0;
    virtual void unmaximize(std::string_view label) = 0;
    virtual void toggle_maximize(std::string_view label) = 0;
    virtual bool is_maximized(std::string_view label) = 0;
    virtual bool is_visible(std::string_view label) = 0;
    virtual void start_dragging(std::string_view label) = 0;
    virtual void set_always_on_top(std::string_view label, bool on_top) = 0;
    virtual bool is_always_on_top(std::string_view label) = 0;
    virtual void set_focus(std::string_view label) = 0;
};

}  // namespace zelvoft
