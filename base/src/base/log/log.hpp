#pragma once
// Logging by module path: every back-end module logs through the logger of its target
// (for example "app_lib::api"). All loggers share one destination, the day's log file,
// which the process start installs; before that, and in tests, lines go nowhere.
#include <spdlog/spdlog.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zelvoft::log {

using Level = spdlog::level::level_enum;
using LineFormatter = std::function<std::string(Level, std::string_view target, std::string_view message)>;

// The logger of one target, created on first use with the shared destination and level.
std::shared_ptr<spdlog::logger> target(const std::string& name);

// Writes one line under a target that changes from line to line (a page's script location),
// through the shared destination and level but without a logger of its own: loggers live for
// the whole process, so one per such target would grow without bound.
void write_line(Level level, std::string_view target, std::string_view message);

struct FileTarget {
    std::filesystem::path folder;
    std::string file_name;
    std::size_t size_limit = 40'000;
    Level level = Level::info;
    LineFormatter formatter;
};

// Sends every logger's lines to the file; the folder is created when missing.
void install_file_target(const FileTarget& file_target);

// Removes the file target again (tests).
void remove_file_targets();

}  // namespace zelvoft::log
