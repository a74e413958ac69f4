#pragma once
// The content type of an answer of the asset protocol.
#include <cstdint>
#include <span>
#include <string_view>

namespace zelvoft {

// By the bytes' leading signature, else by the extension of the asset name (letter case
// ignored); a name without a known extension is served as a page ("text/html").
std::string_view content_type_for(std::string_view asset_name, std::span<const std::uint8_t> bytes);

}  // namespace zelvoft
