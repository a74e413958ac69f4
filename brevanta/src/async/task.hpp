#pragma once
// Background tasks that can be stopped from outside. abort() stops a task at the step it is
// waiting in: that wait ends at once, the locks the task holds are given back as it unwinds,
// and none of its later steps run. wait() lets the aborting side know when that has happened.
// Dropping a Task leaves the task running.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "async/event.hpp"

namespace brevanta::async {

class Task {
public:
    Task() = default;

    // Runs `body` on its own strand of `executor`.
    static Task spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> body);

    void abort() const;
    // Until the body has ended, by itself or by abort.
    boost::asio::awaitable<void> wait() const;
    // True when the body ended within `limit`.
    boost::asio::awaitable<bool> wait_for(std::chrono::steady_clock::duration limit) const;
    bool finished() const;
    explicit operator bool() const { return state_ != nullptr; }

private:
    struct State;
    static boost::asio::awaitable<void> run(std::shared_ptr<State> state, boost::asio::awaitable<void> body);
    std::shared_ptr<State> state_;
};

boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

// Runs `operation` for at most `limit`. When time is up the operation is aborted where it
// stands (Task::abort) and abandoned: the answer is none and nobody waits for it to unwind.
template <class T>
boost::asio::awaitable<std::optional<T>> with_time_limit(std::chrono::steady_clock::duration limit,
                                                         boost::asio::awaitable<T> operation) {
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto body = [](boost::asio::awaitable<T> op, std::shared_ptr<Outcome> out) -> boost::asio::awaitable<void> {
        try {
            out->value.emplace(co_await std::move(op));
        } catch (...) {
            out->error = std::current_exception();
        }
    };
    const auto executor = co_await boost::asio::this_coro::executor;
    const auto task = Task::spawn(executor, body(std::move(operation), outcome));
    if (!co_await task.wait_for(limit)) {
        task.abort();
        co_return std::nullopt;
    }
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return std::move(outcome->value);
}

// The same for an operation without a result: true when it completed in time.
boost::asio::awaitable<bool> with_time_limit(std::chrono::steady_clock::duration limit,
                                             boost::asio::awaitable<void> operation);

}  // namespace brevanta::async
