/*
 * Fills an AppContext from fixed values: identity, package data, two window definitions and the
 * updater's settings. The window helpers change only what differs from WindowDefinition's
 * defaults, and AppContext::window later searches the resulting list by label. The context stores
 * just the address of the asset provider, so the provider must outlive it.
 */
#include "shell/app_context.hpp"

namespace zelvoft {
namespace {

// Where the updater looks for the release manifest, and the minisign public key (Base64 of
// its two-line text form) that every downloaded update must be signed with.
constexpr const char* kUpdateManifestEndpoint =
    "https://code.quorvenda.example/quorvenda/zelvoft-releases/raw/master/latest.json";
constexpr const char* kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDM4NDEyMjhFQkIxRDFDOApSV1RJMGJIcktCS0VR"
    "ODdSVnB2L2dDMkxZVllSZ2NxS3dtdThFR1I4VVdMdmpSQ2ZGSy82L1loRAo=";

WindowDefinition main_window() {
    WindowDefinition window;
    window.label = "main";
    window.page = "index.html";
    window.title = "Zelvoft";
    window.inner_size = {1200, 820};
    // Equal to the opening size, so the window can grow but not shrink below it.
    window.min_inner_size = WindowSize{1200, 820};
    // Created hidden, unlike the waiting window, which keeps the default of visible.
    window.visible = false;
    window.decorations = false;
    window.transparent = true;
    window.drag_drop_enabled = false;
    return window;
}

WindowDefinition waiting_window() {
    WindowDefinition window;
    window.label = "waiting_window";
    window.page = "/waiting.html";
    window.title = "waiting_window";
    window.inner_size = {300, 100};
    window.centered = true;
    window.decorations = false;
    window.transparent = true;
    window.resizable = false;
    window.use_https_scheme = true;
    return window;
}

}  // namespace

// Returns the first match, or null for an unknown label. The pointer refers into the windows
// vector and dangles once that vector is changed or destroyed.
const WindowDefinition* AppContext::window(std::string_view label) const {
    for (const auto& definition : windows) {
        if (definition.label == label) return &definition;
    }
    return nullptr;
}

AppContext build_app_context(const AssetProvider& assets) {
    AppContext context;
    // The version is written again in the package data below; change both together.
    context.identity = {"Zelvoft", "26.8.21-1147", kAppIdentifier};
    context.package = {"Zelvoft", "26.8.21-1147", "you", "A field tool for LoRaWAN devices", "app"};
    context.windows = {main_window(), waiting_window()};
    context.plugin_config = Json{
        {"updater",
         {{"endpoints", Json::array({kUpdateManifestEndpoint})},
          {"pubkey", kUpdatePublicKey},
          {"windows", {{"installMode", "passive"}}}}},
    };
    context.assets = &assets;
    return context;
}

}  // namespace zelvoft
