#pragma once
// The command door of one web view: the bridge script placed into its pages, and the script
// message handler that hands each command to the shell and sends the answer back.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/gtk/main_loop_queue.hpp"
#include "shell/shell.hpp"

namespace zelvoft {

// Installs the door on the web view's content manager. Commands are run by the shell on its
// workers; their answers travel back to the page through the queue.
void install_script_bridge(WebKitUserContentManager* manager, const std::string& window_label, Shell& shell,
                           std::shared_ptr<MainLoopQueue> queue);

}  // namespace zelvoft
