#include "base/log/keep_one_file_sink.hpp"

#include <system_error>

namespace zelvoft::log {

KeepOneFileSink::KeepOneFileSink(std::filesystem::path file, std::size_t size_limit)
    : file_(std::move(file)), size_limit_(size_limit) {
    std::error_code error;
    const auto existing = std::filesystem::file_size(file_, error);
    open(!error && existing >= size_limit_);
}

KeepOneFileSink::~KeepOneFileSink() {
    if (stream_) std::fclose(stream_);
}

void KeepOneFileSink::open(bool start_anew) {
    if (stream_) std::fclose(stream_);
    if (start_anew) {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }
    // A file that cannot be opened only loses lines; logging never stops the program.
    stream_ = std::fopen(file_.c_str(), "ab");
    std::error_code error;
    const auto size = std::filesystem::file_size(file_, error);
    size_ = error ? 0 : static_cast<std::size_t>(size);
}

void KeepOneFileSink::sink_it_(const spdlog::details::log_msg& message) {
    spdlog::memory_buf_t line;
    formatter_->format(message, line);
    if (size_ > 0 && size_ + line.size() > size_limit_) open(true);
    if (!stream_) return;
    size_ += std::fwrite(line.data(), 1, line.size(), stream_);
    // Each line reaches the file at once: a crash loses nothing, and readers see it.
    std::fflush(stream_);
}

void KeepOneFileSink::flush_() {
    if (stream_) std::fflush(stream_);
}

}  // namespace zelvoft::log
