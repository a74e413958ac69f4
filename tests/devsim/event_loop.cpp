/*
 * Waits in poll for ready descriptors or the next timer and runs their callbacks on the calling
 * thread. Each round works on a copy of the watched descriptors, so callbacks may add or remove
 * watches, and due timers run after the descriptors.
 */
#include "event_loop.hpp"

#include <poll.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace devsim {

void EventLoop::watch(int fd, short events, FdCallback callback) { watches_[fd] = Watch{events, std::move(callback)}; }

void EventLoop::unwatch(int fd) { watches_.erase(fd); }

void EventLoop::after(Clock::duration delay, std::function<void()> callback) {
    timers_.emplace(Clock::now() + delay, std::move(callback));
}

int EventLoop::next_timeout_ms() const {
    if (timers_.empty()) return -1;
    // Rounded up, so that 0.3 ms left waits 1 ms instead of spinning on a zero timeout.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(timers_.begin()->first - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

void EventLoop::run_due_timers() {
    while (!timers_.empty() && timers_.begin()->first <= Clock::now()) {
        // Taken out before the call because the callback may add timers itself.
        auto callback = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        callback();
    }
}

void EventLoop::run() {
    while (running_) {
        std::vector<pollfd> polled;
        for (const auto& [fd, watch] : watches_) polled.push_back(pollfd{fd, watch.events, 0});
        const int ready = ::poll(polled.data(), polled.size(), next_timeout_ms());
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        for (const auto& entry : polled) {
            if (entry.revents == 0 || !running_) continue;
            // A callback may have unwatched this or another fd meanwhile.
            const auto found = watches_.find(entry.fd);
            if (found == watches_.end()) continue;
            // Copied because the callback may unwatch or replace itself, which would destroy the
            // stored function while it runs.
            auto callback = found->second.callback;
            callback(entry.revents);
        }
        if (running_) run_due_timers();
    }
}

}  // namespace devsim
