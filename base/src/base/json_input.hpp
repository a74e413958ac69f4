#pragma once
// JSON that comes from outside the process: call bodies, window messages, update manifests and
// files. Parsing does not recurse, but copying, comparing and writing a value do, so a document
// nested tens of thousands of levels deep would overflow the stack long after it was accepted.
// Its depth is therefore measured on the text, before any value is built, and a document deeper
// than any message of ours is refused.
#include <cstddef>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace zelvoft {

inline constexpr std::size_t kJsonDepthLimit = 64;

// Fails with "JSON nested deeper than <limit> levels" when arrays and objects nest deeper than
// the limit. Malformed text is not judged here: the parse that follows refuses it.
Result<void> check_json_depth(std::string_view text, std::size_t depth_limit = kJsonDepthLimit);

// The value of outside JSON text; fails for text nested too deeply or not JSON at all.
Result<Json> parse_json_input(std::string_view text, std::size_t depth_limit = kJsonDepthLimit);

}  // namespace zelvoft
