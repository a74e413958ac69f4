#pragma once
// The events waiting for one page, as the texts that carry them. A device streaming at full
// rate makes events faster than a busy page may take them for a while, so the bound is in
// bytes and large: a page that keeps reading never loses anything. Only a page that truly
// stops reading reaches it; then its oldest events go, counted, so that the page can be told
// how many it missed, and what it does get stays in order. A page that keeps reading but takes
// events more slowly than they come may hold the emitter back (wait_for_room), so that a
// device streaming faster than the page reads is slowed down instead of losing lines; a page
// that takes nothing for a while is not waited for.
#include <chrono>
#include <condition_variable>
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
    // `page` names the page in the log lines.
    EventBacklog(std::size_t byte_limit, std::string page);

    // Adds one event's text, dropping the oldest ones while the total is over the bound. True
    // when the backlog was empty, so the reader may be waiting to be woken.
    bool push(std::string message);

    struct Batch {
        std::vector<std::string> messages;  // oldest first
        std::uint64_t dropped = 0;          // events dropped since the previous take
    };
    // Takes the waiting events in order, about `byte_budget` bytes of them (at least one).
    Batch take(std::size_t byte_budget);

    // Holds the caller while more than `room_limit` bytes are waiting, until the page has
    // taken enough of them. A page that takes nothing for `patience` is taken as stopped: this
    // wait and the following ones end at once until it takes again.
    void wait_for_room(std::size_t room_limit, std::chrono::steady_clock::duration patience);
    // The page is gone: nobody waits for it any more.
    void abandon();

private:
    const std::size_t byte_limit_;
    const std::string page_;
    std::mutex mutex_;
    std::deque<std::string> messages_;
    std::size_t bytes_ = 0;
    std::uint64_t dropped_ = 0;
    std::condition_variable taken_;
    bool stalled_ = false;
};

}  // namespace zelvoft
