/*
 * Builds the text of a log line, without its line end, from a moment, a level, a target and a
 * message; format_log_line only supplies the current time.
 */
#include "base/log/log_line.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>

namespace zelvoft {

std::string_view level_word(log::Level level) {
    switch (level) {
        case log::Level::err:
        case log::Level::critical: return "ERROR";
        case log::Level::warn: return "WARN";
        case log::Level::info: return "INFO";
        case log::Level::debug: return "DEBUG";
        // Takes trace, and any level without a word of its own.
        default: return "TRACE";
    }
}

std::string format_log_line_at(std::chrono::system_clock::time_point now, log::Level level, std::string_view target,
                               std::string_view message) {
    // Whole seconds only, shown in the machine's local time zone. localtime_r fills the caller's
    // own buffer, so threads can format at once.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto stamp = fmt::format("{:%Y-%m-%d %H:%M:%S}", local);
    if (target.starts_with("webview:")) return fmt::format("[{}][{}] {}", stamp, level_word(level), message);
    return fmt::format("[{}][{}][{}] {}", stamp, level_word(level), target, message);
}

std::string format_log_line(log::Level level, std::string_view target, std::string_view message) {
    return format_log_line_at(std::chrono::system_clock::now(), level, target, message);
}

}  // namespace zelvoft
