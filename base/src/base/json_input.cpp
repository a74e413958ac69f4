#include "base/json_input.hpp"

#include <fmt/format.h>

namespace zelvoft {

Result<void> check_json_depth(std::string_view text, std::size_t depth_limit) {
    // Outside strings, brackets and braces are only ever structure; inside them, a backslash
    // hides the next character, so an escaped quote does not end the string.
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > depth_limit) return fail(fmt::format("JSON nested deeper than {} levels", depth_limit));
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return {};
}

Result<Json> parse_json_input(std::string_view text, std::size_t depth_limit) {
    if (const auto depth = check_json_depth(text, depth_limit); !depth) return fail(depth.error());
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return fail("not JSON");
    return value;
}

}  // namespace zelvoft
