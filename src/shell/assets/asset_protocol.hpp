#pragma once
// The shell's asset protocol: turns a page request into an answer from the embedded assets,
// falling back to the main page for router paths and missing files.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets/asset_provider.hpp"

namespace zelvoft {

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::string allow_origin;  // the "Access-Control-Allow-Origin" header
    std::vector<std::uint8_t> body;
};

// request_target: the path with any query and fragment, as the request named it.
// origin: the application origin of the window that asked.
AssetResponse serve_asset(const AssetProvider& assets, std::string_view request_target, std::string_view origin);

}  // namespace zelvoft
