/*
 * Keeps one closer per running task under a mutex, so that a stop can call them and sleep until
 * the last task signs off.
 */
#include "shell/door/door_tasks.hpp"

#include <vector>

namespace zelvoft {

std::optional<DoorTasks::Id> DoorTasks::add(std::function<void()> close) {
    std::lock_guard lock(mutex_);
    if (stopping_) return std::nullopt;
    const Id id = next_++;
    running_.emplace(id, std::move(close));
    return id;
}

void DoorTasks::finished(Id id) {
    std::lock_guard lock(mutex_);
    running_.erase(id);
    // Notified under the lock, so the waiter cannot return and destroy this list mid-call.
    if (running_.empty()) all_finished_.notify_all();
}

void DoorTasks::close_all_and_wait() {
    std::vector<std::function<void()>> closers;
    {
        std::lock_guard lock(mutex_);
        // Set in the same locked step as the copying: a task is either copied here or refused by
        // add().
        stopping_ = true;
        for (const auto& [id, close] : running_) closers.push_back(close);
    }
    // Outside the lock: a task that ends meanwhile calls finished().
    for (const auto& close : closers) close();
    std::unique_lock lock(mutex_);
    all_finished_.wait(lock, [this] { return running_.empty(); });
}

}  // namespace zelvoft
