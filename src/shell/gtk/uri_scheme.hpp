#pragma once
// The asset scheme of the web context: every page request of a window is answered from the
// embedded assets, with the window's origin as the one allowed cross-origin reader.
#include <webkit2/webkit2.h>

#include "shell/assets/asset_provider.hpp"

namespace zelvoft {

// Registers the scheme on the context and marks it secure and CORS-enabled, so its pages get
// a secure origin of their own with local storage. The assets must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const AssetProvider& assets);

}  // namespace zelvoft
