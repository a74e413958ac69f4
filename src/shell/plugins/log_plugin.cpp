// The logging plugin's one command: a line from a page, or the lines that waited for one call,
// written to the day's log file under the target "webview:" and the page's location, which the
// line format leaves out. The locations are many, so the lines go out without a logger per target.
#include <fmt/format.h>

#include <string>
#include <vector>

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

// Lines one call may carry: a page sends at most its waiting lines, far fewer.
constexpr std::size_t kMaxLinesPerCall = 1000;

struct PageLine {
    log::Level level;
    std::string target;
    std::string message;
};

Result<PageLine> page_line(const Json& line) {
    if (!line.is_object()) return fail(std::string("invalid args `lines` for command `log`: each line must be an object"));
    const auto level = page_level(line.contains("level") ? line.at("level") : Json(nullptr));
    if (!level) return fail(level.error());
    if (!line.contains("message") || !line.at("message").is_string()) {
        return fail(std::string("invalid args `message` for command `log`: expected a string"));
    }
    std::string target = "webview";
    if (line.contains("location") && !line.at("location").is_null()) {
        if (!line.at("location").is_string()) {
            return fail(std::string("invalid args `location` for command `log`: expected a string"));
        }
        target += ":" + line.at("location").get<std::string>();
    }
    return PageLine{level.value(), std::move(target), one_line(line.at("message").get<std::string>())};
}

}  // namespace

// A page whose lines wait while one call is on its way sends them together as `lines`; they
// are checked first and written in order only when all are valid, so a bad batch writes nothing.
void run_log_command(PluginCall& call) {
    if (call.command != "log") return call.reject_unsupported();
    if (const auto* lines = call.arg("lines")) {
        if (!lines->is_array() || lines->size() > kMaxLinesPerCall) {
            return call.reject(
                fmt::format("invalid args `lines` for command `log`: expected a list of at most {} lines", kMaxLinesPerCall));
        }
        std::vector<PageLine> checked;
        checked.reserve(lines->size());
        for (const auto& line : *lines) {
            auto one = page_line(line);
            if (!one) return call.reject(one.error());
            checked.push_back(std::move(one.value()));
        }
        for (const auto& line : checked) log::write_line(line.level, line.target, line.message);
        return call.resolve();
    }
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
