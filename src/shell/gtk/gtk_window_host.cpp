#include "shell/gtk/gtk_window_host.hpp"

#include <webkit2/webkit2.h>

#include <stdexcept>

#include "shell/event_messages.hpp"
#include "shell/gtk/bridge_messages.hpp"
#include "shell/gtk/main_loop_queue.hpp"
#include "shell/gtk/native_window.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/web_view_factory.hpp"

namespace zelvoft {
namespace {

// What one script hands the pages at most when many events are waiting.
constexpr std::size_t kEventBatchBytes = 1024 * 1024;

const AssetProvider& assets_of(const AppContext& context) {
    if (!context.assets) throw std::invalid_argument("the application context holds no assets");
    return *context.assets;
}

}  // namespace

void GtkWindowHost::WebContextRelease::operator()(void* context) const { g_object_unref(context); }

GtkWindowHost::GtkWindowHost(Shell& shell, const AppContext& context, const AppFolders& folders)
    : shell_(shell),
      context_(context),
      queue_(std::make_shared<MainLoopQueue>()),
      backlog_(std::make_shared<EventBacklog>(kEventBacklogBytes, "the window pages")),
      web_context_(make_web_context(folders, assets_of(context))) {
    // An emit that is under way while this host goes away may still call the listener, so it
    // holds the queue and the backlog itself; what it posts runs only while the host lives.
    // Event texts are built on the emitting thread; the main loop hands what is waiting to
    // the pages in one script, so a fast stream costs it one script per batch, not per event.
    event_subscription_ = shell_.app().events().subscribe_payloads(
        [this, queue = queue_, backlog = backlog_](const std::string& event, const EventPayload& payload) {
            if (backlog->push(event_message(event, payload, EventText::Ascii))) {
                queue->post([this] { deliver_waiting_events(); });
            }
        });
}

GtkWindowHost::~GtkWindowHost() {
    shell_.app().events().unsubscribe(event_subscription_);
    // Work still queued refers to this host; none of it may run from here on.
    queue_->close();
    windows_.clear();
}

void GtkWindowHost::create_start_windows() {
    // Hidden windows first: each window starts a web process of its own, and the hidden main
    // page is the longer way. Its load event starts the hand-over's wait, so every moment its
    // start spends behind the splash's is added to the time until the main window shows, while
    // the splash's own web process, started a moment later, still paints long before that.
    for (const bool visible : {false, true}) {
        for (const auto& definition : context_.windows) {
            if (definition.create_at_start && definition.visible == visible) create_window(definition);
        }
    }
}

void GtkWindowHost::create_window(const WindowDefinition& definition) {
    GtkWidget* web_view =
        make_web_view(static_cast<WebKitWebContext*>(web_context_.get()), definition, shell_, queue_);
    windows_.insert_or_assign(definition.label,
                              std::make_unique<NativeWindow>(definition, web_view, [this](const std::string& label) {
                                  forget_window(label);
                              }));
}

void GtkWindowHost::forget_window(const std::string& label) {
    windows_.erase(label);
    if (windows_.empty() && gtk_main_level() > 0) gtk_main_quit();
}

void GtkWindowHost::run_main_loop() {
    if (!windows_.empty()) gtk_main();
    queue_->close();
}

NativeWindow* GtkWindowHost::find(std::string_view label) {
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second.get();
}

void GtkWindowHost::request(std::string_view label, void (NativeWindow::*action)()) {
    queue_->post([this, label = std::string(label), action] {
        if (auto* window = find(label)) (window->*action)();
    });
}

bool GtkWindowHost::query(std::string_view label, bool (NativeWindow::*question)() const) {
    return queue_->ask<bool>(
        [this, label = std::string(label), question] {
            const auto* window = find(label);
            return window && (window->*question)();
        },
        false);
}

bool GtkWindowHost::exists(std::string_view label) {
    return queue_->ask<bool>([this, label = std::string(label)] { return find(label) != nullptr; }, false);
}

void GtkWindowHost::show(std::string_view label) { request(label, &NativeWindow::show); }
void GtkWindowHost::hide(std::string_view label) { request(label, &NativeWindow::hide); }
void GtkWindowHost::close(std::string_view label) { request(label, &NativeWindow::close); }
void GtkWindowHost::minimize(std::string_view label) { request(label, &NativeWindow::minimize); }
void GtkWindowHost::maximize(std::string_view label) { request(label, &NativeWindow::maximize); }
void GtkWindowHost::unmaximize(std::string_view label) { request(label, &NativeWindow::unmaximize); }
void GtkWindowHost::toggle_maximize(std::string_view label) { request(label, &NativeWindow::toggle_maximize); }
void GtkWindowHost::start_dragging(std::string_view label) { request(label, &NativeWindow::start_dragging); }
void GtkWindowHost::set_focus(std::string_view label) { request(label, &NativeWindow::set_focus); }

bool GtkWindowHost::is_maximized(std::string_view label) { return query(label, &NativeWindow::is_maximized); }
bool GtkWindowHost::is_visible(std::string_view label) { return query(label, &NativeWindow::is_visible); }
bool GtkWindowHost::is_always_on_top(std::string_view label) { return query(label, &NativeWindow::is_always_on_top); }

void GtkWindowHost::set_always_on_top(std::string_view label, bool on_top) {
    queue_->post([this, label = std::string(label), on_top] {
        if (auto* window = find(label)) window->set_always_on_top(on_top);
    });
}

void GtkWindowHost::deliver_waiting_events() {
    auto batch = backlog_->take(kEventBatchBytes);
    if (batch.messages.empty() && batch.dropped == 0) return;
    run_in_every_page(events_script(batch));
    // More may be waiting than one batch holds; the rest goes after other main-loop work.
    queue_->post([this] { deliver_waiting_events(); });
}

void GtkWindowHost::run_in_every_page(const std::string& script) {
    for (const auto& [label, window] : windows_) window->run_script(script);
}

}  // namespace zelvoft
