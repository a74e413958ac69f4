/*
 * Installs a log file target in a temporary folder and reads that file back as lines. Each query
 * reads the whole file again, so it sees what has been written by then.
 */
#include "support/log_capture.hpp"

#include <sstream>

#include "base/log/log_line.hpp"
#include "base/log/log.hpp"

namespace zelvoft::test {

LogCapture::LogCapture() {
    log::install_file_target({.folder = folder_.path(),
                              .file_name = "capture.log",
                              .size_limit = 1 << 30,
                              .level = log::Level::info,
                              .formatter = format_log_line});
}

// This body runs before `folder_` is destroyed, so the target is removed before its folder is
// deleted.
LogCapture::~LogCapture() { log::remove_file_targets(); }

std::vector<std::string> LogCapture::lines() const {
    std::istringstream text(read_text_file(folder_.path() / "capture.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

bool LogCapture::has_line_ending(const std::string& text) const {
    for (const auto& line : lines()) {
        if (line.ends_with(text)) return true;
    }
    return false;
}

}  // namespace zelvoft::test
