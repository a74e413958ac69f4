#pragma once
#include "shell/app.hpp"

namespace zelvoft {

// Runs once when the event loop starts; its failures are logged and start-up goes on.
void app_setup_hook(App& app);

}  // namespace zelvoft
