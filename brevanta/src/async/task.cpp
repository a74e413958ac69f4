/*
 * Runs a coroutine on its own strand and lets other code stop it or wait for its end. The task's
 * handles, the running coroutine and the completion handler share one state block, so dropping the
 * handle ends nothing. An abort raises a flag and then emits a cancellation on the strand; the
 * completion handler sets the done event that the waits rest on.
 */
#include "async/task.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include "base/log/log.hpp"

namespace brevanta::async {

struct Task::State {
    explicit State(boost::asio::any_io_executor executor) : strand(std::move(executor)) {}
    boost::asio::any_io_executor strand;
    boost::asio::cancellation_signal signal;  // touched only on the strand
    std::atomic<bool> aborted{false};
    Event done;
};

Task Task::spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> body) {
    Task task;
    task.state_ = std::make_shared<State>(boost::asio::make_strand(executor));
    auto state = task.state_;
    boost::asio::co_spawn(state->strand, run(state, std::move(body)),
                          boost::asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr error) {
                              // Set first and for failures too, so waiters learn only that the
                              // body ended; its exception goes to the log.
                              state->done.set();
                              if (!error) return;
                              try {
                                  std::rethrow_exception(error);
                              } catch (const std::exception& e) {
                                  zelvoft::log::target("brevanta::async")->error("task ended with an exception: {}", e.what());
                              }
                          }));
    return task;
}

boost::asio::awaitable<void> Task::run(std::shared_ptr<State> state, boost::asio::awaitable<void> body) {
    // An abort that came before the first step leaves no wait to cancel, so the flag alone keeps
    // the body from starting.
    if (state->aborted) co_return;
    try {
        co_await std::move(body);
    } catch (const boost::system::system_error& e) {
        // The unwinding of an abort is how an aborted task ends, not a failure.
        if (!(state->aborted && e.code() == boost::asio::error::operation_aborted)) throw;
    }
}

void Task::abort() const {
    if (!state_) return;
    state_->aborted = true;
    // The signal is not thread-safe, so a caller on another thread hands the emit to the strand
    // where the body runs.
    boost::asio::post(state_->strand, [state = state_] {
        if (!state->done.is_set()) state->signal.emit(boost::asio::cancellation_type::terminal);
    });
}

boost::asio::awaitable<void> Task::wait() const {
    if (state_) co_await state_->done.wait();
}

boost::asio::awaitable<bool> Task::wait_for(std::chrono::steady_clock::duration limit) const {
    // A default-constructed Task has no state and counts as ended.
    if (!state_) co_return true;
    co_return co_await state_->done.wait_for(limit);
}

bool Task::finished() const { return !state_ || state_->done.is_set(); }

boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
    const auto executor = co_await boost::asio::this_coro::executor;
    // The timer lives in this coroutine's frame, and aborting the task ends the wait early with
    // operation_aborted.
    boost::asio::steady_timer timer(executor, duration);
    co_await timer.async_wait(boost::asio::use_awaitable);
}

boost::asio::awaitable<bool> with_time_limit(std::chrono::steady_clock::duration limit,
                                             boost::asio::awaitable<void> operation) {
    // Supplies the value the template needs: with a 5 s limit, an operation done after 2 s yields
    // true, one still running at 5 s yields none and so false. Its exceptions pass through to the
    // caller.
    auto completes = [](boost::asio::awaitable<void> op) -> boost::asio::awaitable<bool> {
        co_await std::move(op);
        co_return true;
    };
    auto limited = with_time_limit<bool>(limit, completes(std::move(operation)));
    const auto outcome = co_await std::move(limited);
    co_return outcome.has_value();
}

}  // namespace brevanta::async
