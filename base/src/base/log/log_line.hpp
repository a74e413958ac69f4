#pragma once
// The one form of every line in the log files:
//   [2025-03-14 09:30:05][INFO][app_lib::api] start......
// Lines from the web view (target beginning "webview:") leave the target out.
#include <chrono>
#include <string>
#include <string_view>

#include "base/log/log.hpp"

namespace zelvoft {

std::string_view level_word(log::Level level);

std::string format_log_line(log::Level level, std::string_view target, std::string_view message);

// The same with the moment of formatting given, for a reproducible line.
std::string format_log_line_at(std::chrono::system_clock::time_point now, log::Level level, std::string_view target,
                               std::string_view message);

}  // namespace zelvoft
