// A page's backlog of events: what a page that falls behind loses, what it is told, and what the
// log says of it.
#include <gtest/gtest.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <regex>

#include "base/log/log.hpp"
#include "base/log/log_line.hpp"
#include "shell/event_backlog.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace zelvoft {
namespace {

using namespace std::chrono_literals;

void push_events(EventBacklog& backlog, int count) {
    for (int i = 0; i < count; ++i) backlog.push(std::string(100, 'e'));
}

std::vector<std::string> loss_lines(const test::LogCapture& log, const std::string& page = "a test page") {
    std::vector<std::string> found;
    for (const auto& line : log.lines()) {
        if (line.find("[app_lib::events] " + page + " fell") != std::string::npos) found.push_back(line);
    }
    return found;
}

bool is_begin_line(const std::string& line, const std::string& page, std::size_t limit) {
    return line.ends_with("[WARN][app_lib::events] " + page + " fell over " + std::to_string(limit) +
                          " bytes behind and loses its oldest events until it catches up");
}

// A page that stays behind over many takes is logged at its first lost event, while it is still
// behind, and once more when it has caught up or left, with what it missed in all; the page
// itself is told at each take what it missed since the last.
TEST(EventBacklog, ALossIsLoggedWhenItBeginsAndWhenItEndsWithItsCountAndToldToThePageAtEachTake) {
    test::LogCapture log;
    {
        EventBacklog backlog(1000, "a test page");
        // Ten events fit; two are taken each time.
        push_events(backlog, 10);
        EXPECT_TRUE(loss_lines(log).empty()) << "nothing lost yet";
        push_events(backlog, 1);
        ASSERT_EQ(loss_lines(log).size(), 1u) << "the first lost event begins the episode, before any take";
        EXPECT_TRUE(is_begin_line(loss_lines(log)[0], "a test page", 1000)) << loss_lines(log)[0];

        push_events(backlog, 19);
        EXPECT_EQ(backlog.take(200).dropped, 20u);
        push_events(backlog, 10);
        EXPECT_EQ(backlog.take(200).dropped, 8u);
        EXPECT_EQ(loss_lines(log).size(), 1u) << "still behind: the episode goes on, and the log waits for its end";
        const auto rest = backlog.take(1 << 20);
        EXPECT_EQ(rest.dropped, 0u);
        EXPECT_EQ(rest.messages.size(), 8u);
        ASSERT_EQ(loss_lines(log).size(), 2u);
        EXPECT_TRUE(std::regex_search(loss_lines(log)[1],
                                      std::regex(R"(\[WARN\]\[app_lib::events\] a test page fell over 1000 bytes behind and missed 28 events in \d+ ms$)")))
            << loss_lines(log)[1];

        push_events(backlog, 15);
        ASSERT_EQ(loss_lines(log).size(), 3u) << "a second episode begins";
        EXPECT_TRUE(is_begin_line(loss_lines(log)[2], "a test page", 1000)) << loss_lines(log)[2];
    }
    // The page left while behind: the second episode ends with it.
    const auto lines = loss_lines(log);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[3].find("missed 5 events"), std::string::npos) << lines[3];
}

// Each page's lines carry its own name, so that two pages behind at once are told apart.
TEST(EventBacklog, TwoPagesLosingEventsAreToldApartByTheirNames) {
    test::LogCapture log;
    const std::string first = "the event page at 127.0.0.1:40001";
    const std::string second = "the event page at 127.0.0.1:40002";
    {
        EventBacklog first_backlog(1000, first);
        EventBacklog second_backlog(1000, second);
        push_events(first_backlog, 12);
        push_events(second_backlog, 10);
        ASSERT_EQ(loss_lines(log, first).size(), 1u);
        EXPECT_TRUE(is_begin_line(loss_lines(log, first)[0], first, 1000)) << loss_lines(log, first)[0];
        EXPECT_TRUE(loss_lines(log, second).empty()) << "the second page lost nothing yet";

        push_events(second_backlog, 3);
        ASSERT_EQ(loss_lines(log, second).size(), 1u);
        EXPECT_TRUE(is_begin_line(loss_lines(log, second)[0], second, 1000)) << loss_lines(log, second)[0];

        first_backlog.take(1 << 20);
        ASSERT_EQ(loss_lines(log, first).size(), 2u);
        EXPECT_NE(loss_lines(log, first)[1].find("missed 2 events"), std::string::npos) << loss_lines(log, first)[1];
        EXPECT_EQ(loss_lines(log, second).size(), 1u) << "the second page is still behind";
    }
    const auto second_lines = loss_lines(log, second);
    ASSERT_EQ(second_lines.size(), 2u);
    EXPECT_NE(second_lines[1].find("missed 3 events"), std::string::npos) << second_lines[1];
    EXPECT_EQ(loss_lines(log, first).size(), 2u);
}

// Sends the log lines to a file, as the program does, and calls a hook on the logging thread
// while each line is being written.
class HookedLog {
public:
    using Hook = std::function<void(std::string_view target)>;
    explicit HookedLog(Hook hook) {
        log::install_file_target({.folder = folder_.path(),
                                  .file_name = "hooked.log",
                                  .size_limit = 1 << 30,
                                  .level = log::Level::info,
                                  .formatter = [hook = std::move(hook)](log::Level level, std::string_view target,
                                                                        std::string_view message) {
                                      hook(target);
                                      return format_log_line(level, target, message);
                                  }});
    }
    ~HookedLog() { log::remove_file_targets(); }
    HookedLog(const HookedLog&) = delete;
    HookedLog& operator=(const HookedLog&) = delete;

private:
    test::TempFolder folder_;
};

// How long an emitter's push, made while a loss line is being written, may take before the test
// calls it held up by that write. A push that does not wait takes microseconds; one that waits
// for the lock would wait until the line is written, which the hook holds up for this long.
constexpr auto kHeldUpAfter = 2s;

// An emitter pushing while a loss line is being written is never held up by that write, at
// either edge of an episode: the line is written after the backlog's lock is released.
TEST(EventBacklog, AnEmitterNeverWaitsWhileALossLineIsWritten) {
    struct Edge {
        const char* name;
        std::function<void(EventBacklog&)> before;  // brings the backlog to the edge, unlogged by the hook
        std::function<void(EventBacklog&)> cross;   // writes the edge's line
    };
    const Edge edges[] = {
        {"the first lost event", [](EventBacklog& backlog) { push_events(backlog, 10); },
         [](EventBacklog& backlog) { push_events(backlog, 1); }},
        {"the page catches up", [](EventBacklog& backlog) { push_events(backlog, 11); },
         [](EventBacklog& backlog) { backlog.take(1 << 20); }},
    };
    for (const auto& edge : edges) {
        SCOPED_TRACE(edge.name);
        std::atomic<EventBacklog*> armed = nullptr;
        std::optional<bool> pushed_in_time;
        std::future<void> push;
        const HookedLog log([&](std::string_view target) {
            if (target != "app_lib::events") return;
            EventBacklog* const backlog = armed.exchange(nullptr);
            if (!backlog) return;
            push = std::async(std::launch::async, [backlog] { backlog->push("an event from another thread"); });
            pushed_in_time = push.wait_for(kHeldUpAfter) == std::future_status::ready;
        });
        EventBacklog backlog(1000, "a test page");
        edge.before(backlog);
        armed = &backlog;
        edge.cross(backlog);
        armed = nullptr;
        // Finished once the line is written, whether the push waited or not.
        if (push.valid()) push.wait();
        if (!pushed_in_time) {
            ADD_FAILURE() << "the edge wrote no loss line";
            continue;
        }
        EXPECT_TRUE(*pushed_in_time) << "the push waited for the line to be written";
    }
}

// Calls a hook on the writing thread as each line of one target sets out for the log file,
// before the file's lock is taken, so that the test may let another thread's line overtake it.
class LineOnItsWay {
public:
    using Hook = std::function<void()>;
    LineOnItsWay(const std::string& target, Hook hook)
        : logger_(log::target(target)), sink_(std::make_shared<HookSink>(std::move(hook))) {
        logger_->sinks().insert(logger_->sinks().begin(), sink_);
    }
    ~LineOnItsWay() { std::erase(logger_->sinks(), sink_); }
    LineOnItsWay(const LineOnItsWay&) = delete;
    LineOnItsWay& operator=(const LineOnItsWay&) = delete;

private:
    // Holds no lock of its own, so that a line from another thread passes while the hook runs.
    class HookSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
    public:
        explicit HookSink(Hook hook) : hook_(std::move(hook)) {}

    private:
        void sink_it_(const spdlog::details::log_msg&) override { hook_(); }
        void flush_() override {}
        Hook hook_;
    };

    std::shared_ptr<spdlog::logger> logger_;
    spdlog::sink_ptr sink_;
};

// The page may catch up while the emitter whose event began the loss is still on its way to
// write the begin line. The page's take neither waits for that line nor writes the end line
// before it: the log tells the episode in order.
TEST(EventBacklog, ALossThatEndsBeforeItsBeginLineIsWrittenIsStillLoggedBeginFirst) {
    test::LogCapture log;
    EventBacklog backlog(1000, "a test page");
    push_events(backlog, 10);
    std::atomic<bool> armed = false;
    std::optional<bool> taken_in_time;
    std::future<void> take;
    const LineOnItsWay hook("app_lib::events", [&] {
        if (!armed.exchange(false)) return;
        take = std::async(std::launch::async, [&backlog] { backlog.take(1 << 20); });
        taken_in_time = take.wait_for(kHeldUpAfter) == std::future_status::ready;
    });
    armed = true;
    push_events(backlog, 1);
    if (take.valid()) take.wait();
    ASSERT_TRUE(taken_in_time) << "the first lost event wrote no line";
    EXPECT_TRUE(*taken_in_time) << "the take waited for the begin line to be written";

    const auto lines = loss_lines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(is_begin_line(lines[0], "a test page", 1000)) << lines[0];
    EXPECT_NE(lines[1].find("missed 1 events"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace zelvoft
