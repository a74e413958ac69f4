#pragma once
// Work for the GTK main loop from any thread. GTK and WebKit may only be touched on the main
// loop, while window requests come from the runtime's workers; this queue carries them over
// in the order in which they were made.
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace zelvoft {

class MainLoopQueue {
public:
    // Must be made on the thread that runs the GTK main loop.
    MainLoopQueue();
    ~MainLoopQueue();
    MainLoopQueue(const MainLoopQueue&) = delete;
    MainLoopQueue& operator=(const MainLoopQueue&) = delete;

    // Runs the work on the main loop after everything posted before it. Dropped once closed.
    void post(std::function<void()> work);

    // Runs the query on the main loop and waits for its answer. On the main loop itself it
    // runs at once (waiting there would never end); once the queue is closed, the query is
    // not run and the fallback is answered, so no caller waits for a loop that has ended.
    template <class T>
    T ask(std::function<T()> query, T fallback) {
        if (on_main_thread()) return query();
        auto answer = std::make_shared<std::promise<T>>();
        auto future = answer->get_future();
        post([answer, query = std::move(query)] { answer->set_value(query()); });
        try {
            return future.get();
        } catch (const std::future_error&) {
            return fallback;
        }
    }

    // Drops the work not yet run and every later post. Main thread only.
    void close();

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

private:
    static int drain(void* self);

    const std::thread::id main_thread_;
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    unsigned int drain_source_ = 0;
    bool closed_ = false;
};

}  // namespace zelvoft
