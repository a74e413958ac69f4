#include "async/semaphore.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brevanta::async {

boost::asio::awaitable<void> FairSemaphore::acquire(std::size_t count) {
    // Free and nobody waiting: taken at once, without a trip through the executor (the serial
    // link takes its locks once per read and once per delivered line).
    if (try_acquire(count)) co_return;
    auto initiation = [this, count](auto handler) {
            auto waiter = std::make_shared<Waiter>(Waiter{count, nullptr});
            std::weak_ptr<Waiter> weak = waiter;
            waiter->completion = detail::make_pending<void(boost::system::error_code)>(std::move(handler), [this, weak] {
                if (auto w = weak.lock()) cancel(w);
            });
            enqueue(std::move(waiter));
        };
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(boost::system::error_code)>(
        std::move(initiation), boost::asio::use_awaitable);
}

void FairSemaphore::enqueue(std::shared_ptr<Waiter> waiter) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(waiter));
    grant_in_order();
}

bool FairSemaphore::try_acquire(std::size_t count) {
    std::lock_guard lock(mutex_);
    if (!queue_.empty() || available_ < count) return false;
    available_ -= count;
    return true;
}

void FairSemaphore::release(std::size_t count) {
    std::lock_guard lock(mutex_);
    available_ += count;
    grant_in_order();
}

void FairSemaphore::cancel(const std::shared_ptr<Waiter>& waiter) {
    std::lock_guard lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (*it != waiter) continue;
        queue_.erase(it);
        waiter->completion->complete(boost::asio::error::operation_aborted);
        // A cancelled writer at the front may have held back readers that now fit.
        grant_in_order();
        return;
    }
}

void FairSemaphore::grant_in_order() {
    while (!queue_.empty() && queue_.front()->count <= available_) {
        auto waiter = std::move(queue_.front());
        queue_.pop_front();
        available_ -= waiter->count;
        waiter->completion->complete({});
    }
}

}  // namespace brevanta::async
