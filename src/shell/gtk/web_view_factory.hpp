#pragma once
// The web view of one window: its own content manager with the command door, the page's
// background, drops and navigation as the window's definition asks, and its page loading.
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/app_context.hpp"
#include "shell/gtk/main_loop_queue.hpp"
#include "shell/shell.hpp"

namespace zelvoft {

// A floating widget, for the window to take.
GtkWidget* make_web_view(WebKitWebContext* context, const WindowDefinition& definition, Shell& shell,
                         std::shared_ptr<MainLoopQueue> queue);

}  // namespace zelvoft
