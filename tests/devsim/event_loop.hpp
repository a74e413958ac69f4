#pragma once
// The simulator is single-threaded: one poll loop serves the pseudo-terminal, the control
// clients, signals and the timers of scripted replays, so no state needs a lock.
#include <chrono>
#include <functional>
#include <map>

namespace devsim {

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using FdCallback = std::function<void(short revents)>;

    // Watches `fd` for `events` (POLLIN, POLLOUT); watching it again replaces both.
    void watch(int fd, short events, FdCallback callback);
    void unwatch(int fd);

    void after(Clock::duration delay, std::function<void()> callback);

    void run();  // until stop()
    void stop() { running_ = false; }

private:
    struct Watch {
        short events;
        FdCallback callback;
    };
    std::map<int, Watch> watches_;
    std::multimap<Clock::time_point, std::function<void()>> timers_;
    bool running_ = true;

    int next_timeout_ms() const;
    void run_due_timers();
};

}  // namespace devsim
