/*
 * Keeps the last written text in memory; the mutex lets one thread write while another takes a
 * copy.
 */
#include "shell/plugins/clipboard.hpp"

namespace zelvoft::plugins {

Result<void> RememberingClipboard::write_text(const std::string& text) {
    std::lock_guard lock(mutex_);
    text_ = text;
    return {};
}

std::string RememberingClipboard::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

}  // namespace zelvoft::plugins
