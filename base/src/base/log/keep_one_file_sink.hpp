#pragma once
// A log file with a size limit that keeps a single file: a file that the next lines would take
// past the limit is deleted and begun anew, so there is never more than one file per name.
#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <filesystem>
#include <mutex>

namespace zelvoft::log {

class KeepOneFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    KeepOneFileSink(std::filesystem::path file, std::size_t size_limit);
    ~KeepOneFileSink() override;

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override;

private:
    void open(bool start_anew);

    std::filesystem::path file_;
    std::size_t size_limit_;
    std::FILE* stream_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace zelvoft::log
