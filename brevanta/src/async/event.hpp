#pragma once
// A one-way signal for coroutines: set once, after which every wait returns at once.
// Copies share one signal.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "async/pending.hpp"

namespace brevanta::async {

class Event {
public:
    Event() : core_(std::make_shared<Core>()) {}

    void set();
    bool is_set() const;
    boost::asio::awaitable<void> wait() const;
    // True when the signal came within `limit`.
    boost::asio::awaitable<bool> wait_for(std::chrono::steady_clock::duration limit) const;

private:
    using Completion = detail::Pending<void(boost::system::error_code, bool)>;
    struct Core {
        mutable std::mutex mutex;
        bool set = false;
        std::list<std::shared_ptr<std::unique_ptr<Completion>>> waiters;
        // Completes the waiter with `outcome` if it still waits; mutex not held.
        void settle(const std::shared_ptr<std::unique_ptr<Completion>>& waiter, boost::system::error_code error, bool outcome);
    };
    boost::asio::awaitable<bool> wait_with(std::optional<std::chrono::steady_clock::duration> limit) const;

    std::shared_ptr<Core> core_;
};

// Sets its event however the scope ends, also when a coroutine holding it is dropped by its
// runtime: a task that owns a port or a socket uses it to say "closed" on every way out.
class SetOnExit {
public:
    explicit SetOnExit(Event event) : event_(std::move(event)) {}
    ~SetOnExit() { event_.set(); }
    SetOnExit(const SetOnExit&) = delete;
    SetOnExit& operator=(const SetOnExit&) = delete;

private:
    Event event_;
};

}  // namespace brevanta::async
