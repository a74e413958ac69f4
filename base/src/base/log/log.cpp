/*
 * Routes the lines of all targets into one shared distributing sink, to which file sinks are added
 * and from which they are removed. Loggers from target hold that sink, so they reach a file
 * installed after they were made; write_line feeds it without a logger. The shared mutex guards
 * the level and the creation of loggers, while the sink does its own locking.
 */
#include "base/log/log.hpp"

#include <spdlog/formatter.h>
#include <spdlog/sinks/dist_sink.h>

#include <mutex>

#include "base/log/keep_one_file_sink.hpp"

namespace zelvoft::log {
namespace {

class LineFormatterAdapter final : public spdlog::formatter {
public:
    explicit LineFormatterAdapter(LineFormatter format) : format_(std::move(format)) {}

    // Adds the line end itself, so the wrapped function returns its text without one. That
    // function must not be empty, as it is called unchecked.
    void format(const spdlog::details::log_msg& message, spdlog::memory_buf_t& dest) override {
        const auto line = format_(message.level, std::string_view(message.logger_name.data(), message.logger_name.size()),
                                  std::string_view(message.payload.data(), message.payload.size()));
        dest.append(line.data(), line.data() + line.size());
        dest.push_back('\n');
    }

    std::unique_ptr<spdlog::formatter> clone() const override {
        return std::make_unique<LineFormatterAdapter>(format_);
    }

private:
    LineFormatter format_;
};

struct Destination {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
    Level level = Level::info;
};

// Built on first use, so a logger requested during static initialisation already finds it.
Destination& destination() {
    static Destination instance;
    return instance;
}

}  // namespace

std::shared_ptr<spdlog::logger> target(const std::string& name) {
    auto& shared = destination();
    std::lock_guard lock(shared.mutex);
    // Lookup and registration share one lock, because spdlog throws when a name is registered
    // twice.
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(name, shared.sink);
    logger->set_level(shared.level);
    logger->flush_on(Level::trace);
    spdlog::register_logger(logger);
    return logger;
}

void write_line(Level level, std::string_view target, std::string_view message) {
    auto& shared = destination();
    {
        std::lock_guard lock(shared.mutex);
        // The lock covers only the level, so file writing does not hold up target().
        if (level < shared.level) return;
    }
    const spdlog::details::log_msg line(spdlog::source_loc{}, spdlog::string_view_t(target.data(), target.size()),
                                        level, spdlog::string_view_t(message.data(), message.size()));
    shared.sink->log(line);
    shared.sink->flush();
}

void install_file_target(const FileTarget& file_target) {
    std::error_code ignored;
    std::filesystem::create_directories(file_target.folder, ignored);
    auto sink = std::make_shared<KeepOneFileSink>(file_target.folder / file_target.file_name, file_target.size_limit);
    // Set before the sink is added, so no line goes out in spdlog's default pattern.
    sink->set_formatter(std::make_unique<LineFormatterAdapter>(file_target.formatter));

    auto& shared = destination();
    std::lock_guard lock(shared.mutex);
    shared.level = file_target.level;
    shared.sink->add_sink(sink);
    // Brings loggers that already exist to the new level; later ones take it from shared.level. A
    // second install adds another file, and its level then applies to both.
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) { logger->set_level(file_target.level); });
}

void remove_file_targets() {
    auto& shared = destination();
    std::lock_guard lock(shared.mutex);
    shared.sink->set_sinks({});
}

}  // namespace zelvoft::log
