#pragma once
// The generated application context: identity, windows, updater settings and the embedded
// front end. Built once before the event loop starts and read-only afterwards.
#include <string>
#include <vector>

#include "shell/assets/asset_provider.hpp"
#include "base/json.hpp"

namespace zelvoft {

struct WindowSize {
    int width = 0;
    int height = 0;
};

struct WindowDefinition {
    std::string label;
    bool create_at_start = true;
    std::string page;
    std::string title;
    WindowSize inner_size;
    std::optional<WindowSize> min_inner_size;
    bool centered = false;
    bool visible = true;
    bool decorations = true;
    bool transparent = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;
    bool drag_drop_enabled = true;
    bool use_https_scheme = false;
};

struct AppIdentity {
    std::string product_name;
    std::string version;
    std::string identifier;
};

struct PackageInfo {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

struct AppContext {
    AppIdentity identity;
    PackageInfo package;
    std::vector<WindowDefinition> windows;
    // Keyed by plugin name; only "updater" has settings.
    Json plugin_config;
    const AssetProvider* assets = nullptr;

    const WindowDefinition* window(std::string_view label) const;
};

// The identifier that names the per-user folders; known before the context is built.
inline constexpr const char* kAppIdentifier = "com.quorvenda.zelvoft.windows";

// Assembles the context around the embedded asset provider.
AppContext build_app_context(const AssetProvider& assets);

}  // namespace zelvoft
