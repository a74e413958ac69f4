#include "shell/gtk/web_context.hpp"

#include "shell/gtk/uri_scheme.hpp"
#include "base/log/log.hpp"

namespace zelvoft {
namespace {

WebKitWebsiteDataManager* make_data_manager(const AppFolders& folders) {
    const auto folder = folders.web_data_dir();
    if (!folder) {
        // Without a home folder nothing can be kept; the pages still work, only forgetfully.
        log::target("app_lib::desktop")->warn("No folder for web data ({}); local storage is not kept", folder.error());
        return webkit_website_data_manager_new_ephemeral();
    }
    const auto data = (folder.value() / "data").string();
    const auto cache = (folder.value() / "cache").string();
    return webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
                                           nullptr);
}

}  // namespace

WebKitWebContext* make_web_context(const AppFolders& folders, const AssetProvider& assets) {
    WebKitWebsiteDataManager* data_manager = make_data_manager(folders);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    // Every page comes from memory; there is nothing worth caching for browsing.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_asset_scheme(context, assets);
    return context;
}

}  // namespace zelvoft
