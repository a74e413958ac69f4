#pragma once
// One top-level window with its web view, made as its definition asks. Main loop only.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/app_context.hpp"

namespace zelvoft {

class NativeWindow {
public:
    // Told, with the label, when the window has been destroyed (closed by a request, by the
    // window manager, or at shutdown); the object may be deleted from inside that call.
    using DestroyedHandler = std::function<void(const std::string& label)>;

    NativeWindow(const WindowDefinition& definition, GtkWidget* web_view, DestroyedHandler on_destroyed);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    void show();
    void hide();
    void close();
    void minimize();
    void maximize();
    void unmaximize();
    void toggle_maximize();
    bool is_maximized() const;
    bool is_visible() const;
    // Moves the window with the pointer, from the last button press on its page.
    void start_dragging();
    void set_always_on_top(bool on_top);
    bool is_always_on_top() const { return always_on_top_; }
    void set_focus();
    void run_script(const std::string& script);

private:
    static gboolean remember_press(GtkWidget*, GdkEvent* event, gpointer self);
    static void handle_destroyed(GtkWidget*, gpointer self);

    std::string label_;
    GtkWindow* window_;
    WebKitWebView* web_view_;
    DestroyedHandler on_destroyed_;
    GdkEvent* last_press_ = nullptr;
    // GTK 3 can set "keep above" but not read it back.
    bool always_on_top_ = false;
};

}  // namespace zelvoft
