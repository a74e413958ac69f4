/*
 * Runs init_app_resources on the app's folders and logs a returned failure instead of passing it
 * to the caller.
 */
#include "desktop/setup_hook.hpp"

#include "desktop/app_resources.hpp"
#include "base/log/log.hpp"

namespace zelvoft {

void app_setup_hook(App& app) {
    if (const auto prepared = init_app_resources(app.folders()); !prepared) {
        log::target("app_lib::desktop")->error("Failed to initialize app resources: {}", prepared.error());
    }
}

}  // namespace zelvoft
