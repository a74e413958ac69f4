/*
 * Renders values for log lines by appending them to a string piece by piece. Texts inside optional
 * values and port groups go through the same quoting function, so their escapes look alike.
 */
#include "serial/auto_detect_log_text.hpp"

namespace brevanta::serial {

std::string debug_quoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    quoted += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

std::string debug_optional(const std::optional<std::uint8_t>& value) {
    return value ? fmt::format("Some({})", *value) : "None";
}

std::string debug_optional(const std::optional<std::string>& value) {
    return value ? fmt::format("Some({})", debug_quoted(*value)) : "None";
}

std::string debug_port_groups(const std::vector<std::vector<std::string>>& groups) {
    std::string text = "[";
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g > 0) text += ", ";
        text += "[";
        for (std::size_t n = 0; n < groups[g].size(); ++n) {
            if (n > 0) text += ", ";
            text += debug_quoted(groups[g][n]);
        }
        text += "]";
    }
    return text + "]";
}

}  // namespace brevanta::serial
