#pragma once
// A fair counting semaphore for coroutines: waiters are served strictly in the order they
// asked, so one that asks for many permits holds back everyone behind it (this is what makes
// the read-write lock's writers fair). A waiter whose coroutine is aborted leaves the queue.
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>

#include "async/pending.hpp"

namespace brevanta::async {

class FairSemaphore {
public:
    explicit FairSemaphore(std::size_t permits) : available_(permits) {}
    FairSemaphore(const FairSemaphore&) = delete;
    FairSemaphore& operator=(const FairSemaphore&) = delete;

    // Waits for `count` permits; throws operation_aborted when its coroutine is cancelled.
    boost::asio::awaitable<void> acquire(std::size_t count);

    // Takes `count` permits only when they are free and nobody waits before us.
    bool try_acquire(std::size_t count);

    void release(std::size_t count);

private:
    using Completion = detail::Pending<void(boost::system::error_code)>;
    struct Waiter {
        std::size_t count;
        std::unique_ptr<Completion> completion;
    };

    void enqueue(std::shared_ptr<Waiter> waiter);
    void cancel(const std::shared_ptr<Waiter>& waiter);
    // Grants permits to the waiters at the front for as long as they fit; mutex held.
    void grant_in_order();

    std::mutex mutex_;
    std::size_t available_;
    std::list<std::shared_ptr<Waiter>> queue_;
};

// Gives back the permits it holds when it goes.
class Permits {
public:
    Permits() = default;
    Permits(FairSemaphore& semaphore, std::size_t count) : semaphore_(&semaphore), count_(count) {}
    Permits(Permits&& other) noexcept : semaphore_(std::exchange(other.semaphore_, nullptr)), count_(other.count_) {}
    Permits& operator=(Permits&& other) noexcept {
        if (this != &other) {
            release();
            semaphore_ = std::exchange(other.semaphore_, nullptr);
            count_ = other.count_;
        }
        return *this;
    }
    ~Permits() { release(); }

    void release() {
        if (semaphore_) std::exchange(semaphore_, nullptr)->release(count_);
    }
    bool held() const { return semaphore_ != nullptr; }

private:
    FairSemaphore* semaphore_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace brevanta::async
