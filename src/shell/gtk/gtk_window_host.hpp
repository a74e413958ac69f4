#pragma once
// The application's windows on GTK with WebKit: each window of the context a top-level window
// with a web view on the embedded pages, the command door into the shell, and the shell's
// events pushed into every page. Window requests may come from any thread; they are carried
// out on the GTK main loop in the order they were made.
//
// Made on the main thread after gtk_init; the GTK headers stay out of this one.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_context.hpp"
#include "shell/event_backlog.hpp"
#include "shell/event_bus.hpp"
#include "shell/folders.hpp"
#include "shell/shell.hpp"
#include "shell/window_host.hpp"

namespace zelvoft {

class MainLoopQueue;
class NativeWindow;

class GtkWindowHost final : public WindowHost {
public:
    GtkWindowHost(Shell& shell, const AppContext& context, const AppFolders& folders);
    ~GtkWindowHost() override;
    GtkWindowHost(const GtkWindowHost&) = delete;
    GtkWindowHost& operator=(const GtkWindowHost&) = delete;

    // Creates, in list order, every window of the context that is created at start.
    void create_start_windows();

    // Runs the main loop until the last window is gone. Window requests made afterwards are
    // dropped, and queries answer false.
    void run_main_loop();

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

private:
    struct WebContextRelease {
        void operator()(void* context) const;
    };

    void create_window(const WindowDefinition& definition);
    void forget_window(const std::string& label);
    NativeWindow* find(std::string_view label);
    // Runs the request on the main loop; a window that no longer exists is skipped.
    void request(std::string_view label, void (NativeWindow::*action)());
    bool query(std::string_view label, bool (NativeWindow::*question)() const);
    void run_in_every_page(const std::string& script);
    // Main loop only: hands the waiting events to every page.
    void deliver_waiting_events();

    Shell& shell_;
    const AppContext& context_;
    std::shared_ptr<MainLoopQueue> queue_;
    // The events that the pages have not been handed yet.
    std::shared_ptr<EventBacklog> backlog_;
    std::unique_ptr<void, WebContextRelease> web_context_;
    std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows_;
    EventBus::Subscription event_subscription_;
};

}  // namespace zelvoft
