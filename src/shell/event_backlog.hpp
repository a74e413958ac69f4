#pragma once
// The events waiting for one page, as the texts that carry them. A device streaming at full
// rate makes events faster than a busy page may take them for a while, so the bound is in
// bytes and large: a page that keeps up, or falls behind only for a few seconds, loses
// nothing. A page that falls further behind, because it stopped reading or reads more slowly
// than the events come, loses its oldest events, counted, so that it can be told how many it
// missed, and what it does get stays in order. Nobody ever waits here for a page: the code that
// emits (a serial link's thread, a Modbus server's answer, a command) only adds to the backlog,
// so a slow page costs itself alone.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace zelvoft {

// The bound the doors give each page: several seconds of a 921600-baud stream.
inline constexpr std::size_t kEventBacklogBytes = 16 * 1024 * 1024;

class EventBacklog {
public:
    // `page` names the page in the log lines, so that two pages' losses can be told apart.
    EventBacklog(std::size_t byte_limit, std::string page);
    // Logs a loss that was still going on when the page left.
    ~EventBacklog();
    EventBacklog(const EventBacklog&) = delete;
    EventBacklog& operator=(const EventBacklog&) = delete;

    // Adds one event's text, dropping the oldest ones while the total is over the bound. True
    // when the backlog was empty, so the reader may be waiting to be woken. Never waits.
    bool push(std::string message);

    struct Batch {
        std::vector<std::string> messages;  // oldest first
        std::uint64_t dropped = 0;          // events dropped since the previous take
    };
    // Takes the waiting events in order, about `byte_budget` bytes of them (at least one).
    Batch take(std::size_t byte_budget);

private:
    // One episode of loss lasts from the first drop until the page has caught up (taken
    // everything) or left. It is logged twice: when it begins, so that a page that stays behind
    // for hours shows in the log at once, and when it ends, with what it cost.
    struct LossEpisode {
        std::uint64_t dropped = 0;
        std::chrono::steady_clock::time_point began;
    };
    // The lines are written after the lock is released, so that no emitter waits on the lock
    // for another thread's file write. Yet the page may catch up while the emitter that began the
    // episode is still on its way to write the begin line, and the end line must not overtake
    // it. So each edge owes its line under the lock, in the order the edges happen, and one
    // thread at a time writes the owed lines: the first to owe one while nobody writes, which
    // also writes those owed meanwhile before it gives the writing up. A thread that finds
    // another writing leaves its line to it: nobody waits for a line.
    struct LossLine {
        bool began = false;  // else the episode ended, with what it cost:
        std::uint64_t missed = 0;
        std::chrono::milliseconds lasted{};
    };
    // Called with the lock held; true when the episode that ended, if one was going on, owed
    // its end line and the caller is to write the owed lines.
    [[nodiscard]] bool end_loss_episode();
    // Called with the lock held; true when the caller is to write the owed lines.
    [[nodiscard]] bool owe(const LossLine& line);
    // Called without the lock by the thread `owe` chose: writes the owed lines, those owed
    // meanwhile too, and gives the writing up when none is left.
    void write_owed_lines();
    void write(const LossLine& line) const;

    const std::size_t byte_limit_;
    const std::string page_;
    std::mutex mutex_;
    std::deque<std::string> messages_;
    std::size_t bytes_ = 0;
    std::uint64_t dropped_ = 0;
    LossEpisode episode_;
    std::vector<LossLine> owed_lines_;  // oldest first
    bool writing_lines_ = false;
};

}  // namespace zelvoft
