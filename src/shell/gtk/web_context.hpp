#pragma once
// The one web context that all windows share: the asset scheme, and website data that lives
// in the application's web data folder so that the pages' local storage outlasts a restart.
#include <webkit2/webkit2.h>

#include "shell/assets/asset_provider.hpp"
#include "shell/folders.hpp"

namespace zelvoft {

// A new reference; the assets must outlive it.
WebKitWebContext* make_web_context(const AppFolders& folders, const AssetProvider& assets);

}  // namespace zelvoft
