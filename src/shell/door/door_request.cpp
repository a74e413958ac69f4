/*
 * Cuts the path, a query parameter or a cookie out of raw request text, and undoes percent
 * escapes. Query and cookie lookups share one pair scanner and differ in the separator. Their
 * results are views into the caller's text, which must outlive them, and are not decoded;
 * percent_decode alone builds a new string.
 */
#include "shell/door/door_request.hpp"

#include <algorithm>

namespace zelvoft {
namespace {

// Calls visit(name, value) for each "name=value" item between separators until it answers true.
template <class Visit>
void for_each_pair(std::string_view text, char separator, Visit visit) {
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(separator), text.size());
        std::string_view item = text.substr(0, end);
        // The last item has no separator behind it, and remove_prefix past the end is undefined.
        // With "a=1;b=2" and ';', end is 3 both times: first 4 characters go, then the 3 that are
        // left.
        text.remove_prefix(std::min(end + 1, text.size()));
        while (item.starts_with(' ')) item.remove_prefix(1);
        const std::size_t equals = item.find('=');
        // An item without "=" counts as absent, while "token=" yields an empty value.
        if (equals == std::string_view::npos) continue;
        if (visit(item.substr(0, equals), item.substr(equals + 1))) return;
    }
}

// The first match wins when a name is repeated.
std::optional<std::string_view> find_pair(std::string_view text, char separator, std::string_view name) {
    std::optional<std::string_view> found;
    for_each_pair(text, separator, [&](std::string_view key, std::string_view value) {
        if (key != name) return false;
        found = value;
        return true;
    });
    return found;
}

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

}  // namespace

std::string_view target_path(std::string_view target) { return target.substr(0, target.find_first_of("?#")); }

std::optional<std::string_view> query_parameter(std::string_view target, std::string_view name) {
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(question + 1);
    query = query.substr(0, query.find('#'));
    return find_pair(query, '&', name);
}

std::optional<std::string_view> cookie_value(std::string_view cookie_header, std::string_view name) {
    return find_pair(cookie_header, ';', name);
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must exist: "%4" fails as 0 + 2 >= 2, while "%41" passes and gives 4 * 16 +
        // 1 = 65, an "A".
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

}  // namespace zelvoft
