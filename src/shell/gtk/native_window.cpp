#include "shell/gtk/native_window.hpp"

#include "shell/window_fit.hpp"

namespace zelvoft {
namespace {

void set_transparent(GtkWidget* window) {
    // Without a compositor the RGBA visual still works; the clear parts just show black.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
        gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
}

// GTK sizes a window only once it is shown, so the page of a hidden window would start with a
// viewport of 0 by 0. Its page is meant to start up as it will be seen: at the window's size.
void lay_out_hidden(GtkWidget* window, const WindowSize& size) {
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_width(window, &minimum, &natural);
    gtk_widget_get_preferred_height(window, &minimum, &natural);
    GtkAllocation allocation{0, 0, size.width, size.height};
    gtk_widget_size_allocate(window, &allocation);
}

// The work area of the monitor that a new window opens on: the primary one, or the first.
WindowSize work_area_of(GtkWidget* window) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {};
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return {area.width, area.height};
}

}  // namespace

NativeWindow::NativeWindow(const WindowDefinition& definition, GtkWidget* web_view, DestroyedHandler on_destroyed)
    : label_(definition.label),
      window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      web_view_(WEBKIT_WEB_VIEW(web_view)),
      on_destroyed_(std::move(on_destroyed)) {
    GtkWidget* widget = GTK_WIDGET(window_);
    gtk_window_set_title(window_, definition.title.c_str());
    const auto fitted = fit_to_work_area(definition.inner_size, definition.min_inner_size, work_area_of(widget));
    gtk_window_set_default_size(window_, fitted.size.width, fitted.size.height);
    if (fitted.minimum) {
        GdkGeometry hints{};
        hints.min_width = fitted.minimum->width;
        hints.min_height = fitted.minimum->height;
        gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window_, definition.resizable);
    // A window that cannot be resized takes the size of its content, so the page asks for it.
    if (!definition.resizable) {
        gtk_widget_set_size_request(web_view, fitted.size.width, fitted.size.height);
    }
    gtk_window_set_decorated(window_, definition.decorations);
    gtk_window_set_deletable(window_, definition.closable);
    gtk_window_set_focus_on_map(window_, definition.focus);
    if (definition.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    if (definition.transparent) set_transparent(widget);

    gtk_container_add(GTK_CONTAINER(window_), web_view);
    gtk_widget_show(web_view);
    g_signal_connect(web_view, "button-press-event", G_CALLBACK(remember_press), this);
    g_signal_connect(widget, "destroy", G_CALLBACK(handle_destroyed), this);
    if (definition.visible) {
        gtk_widget_show(widget);
    } else {
        lay_out_hidden(widget, fitted.size);
    }
}

NativeWindow::~NativeWindow() {
    if (last_press_) gdk_event_free(last_press_);
    if (window_) {
        g_signal_handlers_disconnect_by_data(web_view_, this);
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
}

gboolean NativeWindow::remember_press(GtkWidget*, GdkEvent* event, gpointer self) {
    auto& window = *static_cast<NativeWindow*>(self);
    if (window.last_press_) gdk_event_free(window.last_press_);
    window.last_press_ = gdk_event_copy(event);
    return FALSE;  // the page still gets the press
}

void NativeWindow::handle_destroyed(GtkWidget*, gpointer self) {
    auto& window = *static_cast<NativeWindow*>(self);
    window.window_ = nullptr;
    window.web_view_ = nullptr;
    // The handler may delete this object: nothing of it is touched after the call.
    const auto on_destroyed = std::move(window.on_destroyed_);
    const auto label = window.label_;
    on_destroyed(label);
}

void NativeWindow::show() { gtk_widget_show(GTK_WIDGET(window_)); }

void NativeWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

// No close handler of the program intervenes, so a close request is the window's end.
void NativeWindow::close() { gtk_widget_destroy(GTK_WIDGET(window_)); }

void NativeWindow::minimize() { gtk_window_iconify(window_); }

void NativeWindow::maximize() { gtk_window_maximize(window_); }

void NativeWindow::unmaximize() { gtk_window_unmaximize(window_); }

void NativeWindow::toggle_maximize() {
    if (is_maximized()) {
        unmaximize();
    } else {
        maximize();
    }
}

bool NativeWindow::is_maximized() const { return gtk_window_is_maximized(window_); }

bool NativeWindow::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

void NativeWindow::start_dragging() {
    if (!last_press_) return;
    const auto& press = last_press_->button;
    gtk_window_begin_move_drag(window_, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                               static_cast<gint>(press.y_root), press.time);
}

void NativeWindow::set_always_on_top(bool on_top) {
    gtk_window_set_keep_above(window_, on_top);
    always_on_top_ = on_top;
}

void NativeWindow::set_focus() { gtk_window_present(window_); }

void NativeWindow::run_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace zelvoft
