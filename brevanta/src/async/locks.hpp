#pragma once
// Asynchronous locks for coroutines: a waiting coroutine holds no thread, waiters are served
// in the order they asked (a waiting writer holds back the readers that come after it), and
// a coroutine aborted while it waits gives up its place.
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <optional>

#include "async/semaphore.hpp"

namespace brevanta::async {

using LockGuard = Permits;

class AsyncMutex {
public:
    boost::asio::awaitable<LockGuard> lock() {
        co_await semaphore_.acquire(1);
        co_return LockGuard(semaphore_, 1);
    }

    // The lock when nobody holds it or waits for it; none otherwise. Never waits.
    std::optional<LockGuard> try_lock() {
        if (!semaphore_.try_acquire(1)) return std::nullopt;
        return LockGuard(semaphore_, 1);
    }

private:
    FairSemaphore semaphore_{1};
};

// Readers share the lock; a writer takes every permit and so excludes all other holders.
class RwLock {
public:
    static constexpr std::size_t kMaxReaders = 536'870'911;

    boost::asio::awaitable<LockGuard> read() {
        co_await semaphore_.acquire(1);
        co_return LockGuard(semaphore_, 1);
    }

    boost::asio::awaitable<LockGuard> write() {
        co_await semaphore_.acquire(kMaxReaders);
        co_return LockGuard(semaphore_, kMaxReaders);
    }

private:
    FairSemaphore semaphore_{kMaxReaders};
};

}  // namespace brevanta::async
