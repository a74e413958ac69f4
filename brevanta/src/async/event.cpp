/*
 * Keeps a flag and a list of suspended coroutines behind one mutex in a shared core, so set() on
 * one copy wakes waits begun on another. A wait returns at once if the flag is up; otherwise it
 * queues an entry that set(), its deadline or a cancellation ends. Whichever takes the entry off
 * the list completes it, so the three cannot complete it twice.
 */
#include "async/event.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brevanta::async {

void Event::set() {
    std::list<std::shared_ptr<std::unique_ptr<Completion>>> woken;
    {
        std::lock_guard lock(core_->mutex);
        core_->set = true;
        // Emptying the shared list here means a later deadline or cancellation finds nothing to
        // settle, and the handlers are posted after the mutex is released.
        woken.swap(core_->waiters);
    }
    for (auto& waiter : woken) (*waiter)->complete({}, true);
}

bool Event::is_set() const {
    std::lock_guard lock(core_->mutex);
    return core_->set;
}

boost::asio::awaitable<void> Event::wait() const { co_await wait_with(std::nullopt); }

boost::asio::awaitable<bool> Event::wait_for(std::chrono::steady_clock::duration limit) const {
    co_return co_await wait_with(limit);
}

void Event::Core::settle(const std::shared_ptr<std::unique_ptr<Completion>>& waiter, boost::system::error_code error,
                         bool outcome) {
    std::lock_guard lock(mutex);
    for (auto it = waiters.begin(); it != waiters.end(); ++it) {
        if (*it != waiter) continue;
        waiters.erase(it);
        (*waiter)->complete(error, outcome);
        return;
    }
}

boost::asio::awaitable<bool> Event::wait_with(std::optional<std::chrono::steady_clock::duration> limit) const {
    {
        std::lock_guard lock(core_->mutex);
        if (core_->set) co_return true;
    }
    // Named, not a temporary of the co_await expression: g++ 12 may destroy such a temporary
    // twice, and this one holds a reference count.
    auto initiation = [core = core_, limit](auto handler) {
            auto waiter = std::make_shared<std::unique_ptr<Completion>>();
            // Weak, because the timer runs on after an early set(): a 60 s wait woken after 1 s
            // leaves a timer that later does nothing.
            std::weak_ptr<Core> weak_core = core;
            std::weak_ptr<std::unique_ptr<Completion>> weak_waiter = waiter;
            auto settle_with = [weak_core, weak_waiter](boost::system::error_code error, bool outcome) {
                auto c = weak_core.lock();
                auto w = weak_waiter.lock();
                if (c && w) c->settle(w, error, outcome);
            };
            // Armed before make_pending, which moves the handler away; the timer needs its
            // executor.
            if (limit) detail::arm_deadline(handler, *limit, [settle_with] { settle_with({}, false); });
            *waiter = detail::make_pending<void(boost::system::error_code, bool)>(
                std::move(handler), [settle_with] { settle_with(boost::asio::error::operation_aborted, false); });
            std::lock_guard lock(core->mutex);
            // Checked again under the lock that guards the push: a set() since the first check has
            // already emptied the list and would not wake this waiter.
            if (core->set) {
                (*waiter)->complete({}, true);
                return;
            }
            core->waiters.push_back(std::move(waiter));
        };
    co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(boost::system::error_code, bool)>(
        std::move(initiation), boost::asio::use_awaitable);
}

}  // namespace brevanta::async
