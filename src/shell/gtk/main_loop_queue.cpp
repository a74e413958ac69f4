#include "shell/gtk/main_loop_queue.hpp"

#include <glib.h>

namespace zelvoft {

MainLoopQueue::MainLoopQueue() : main_thread_(std::this_thread::get_id()) {}

MainLoopQueue::~MainLoopQueue() { close(); }

void MainLoopQueue::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    pending_.push_back(std::move(work));
    // One drain source at a time: a batch runs in post order, and work posted while a batch
    // runs waits for the next one.
    if (drain_source_ == 0) drain_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoopQueue::drain, this, nullptr);
}

int MainLoopQueue::drain(void* self) {
    auto& queue = *static_cast<MainLoopQueue*>(self);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(queue.mutex_);
        batch.swap(queue.pending_);
        queue.drain_source_ = 0;
    }
    for (auto& work : batch) work();
    return G_SOURCE_REMOVE;
}

void MainLoopQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(pending_);
        if (drain_source_ != 0) g_source_remove(drain_source_);
        drain_source_ = 0;
    }
    // Destroyed outside the lock: a dropped query's promise breaks here and wakes its caller.
}

}  // namespace zelvoft
