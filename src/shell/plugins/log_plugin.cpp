// The logging plugin's one command: a line from a page, written to the day's log file under
// the target "webview:" and the page's location, which the line format leaves out. The
// locations are many, so the lines go out without a logger per target.
#include <fmt/format.h>

#include "base/log/log.hpp"
#include "shell/plugins/plugin_commands.hpp"

namespace zelvoft::plugins {
namespace {

// The page's level numbers: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
Result<log::Level> page_level(const Json& value) {
    if (value.is_number_integer()) {
        switch (value.get<std::int64_t>()) {
            case 1:
                return log::Level::trace;
            case 2:
                return log::Level::debug;
            case 3:
                return log::Level::info;
            case 4:
                return log::Level::warn;
            case 5:
                return log::Level::err;
            default:
                break;
        }
    }
    return fail(fmt::format("invalid args `level` for command `log`: unknown log level {}", value.dump()));
}

// A page's message stays on its own line: a line break in it would let the page write what
// reads as a line of any level and module.
std::string one_line(std::string_view message) {
    std::string escaped;
    escaped.reserve(message.size());
    for (const char c : message) {
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace

void run_log_command(PluginCall& call) {
    if (call.command != "log") return call.reject_unsupported();
    const auto* level_value = call.arg("level");
    const auto level = page_level(level_value ? *level_value : Json(nullptr));
    if (!level) return call.reject(level.error());
    const auto message = call.string_arg("message");
    if (!message) return call.reject(message.error());
    const auto location = call.optional_string_arg("location");
    if (!location) return call.reject(location.error());

    const auto target = location.value() ? "webview:" + *location.value() : std::string("webview");
    log::write_line(level.value(), target, one_line(message.value()));
    call.resolve();
}

}  // namespace zelvoft::plugins
