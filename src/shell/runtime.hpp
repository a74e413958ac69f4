#pragma once
// The asynchronous runtime on which command bodies and background tasks run. It owns a pool
// of worker threads and a few I/O threads; nothing here ever runs on the GTK main loop
// thread.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace zelvoft {

class Runtime {
public:
    explicit Runtime(std::size_t worker_threads = default_worker_threads(), std::size_t io_threads = default_io_threads());
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::any_io_executor executor() { return pool_.get_executor(); }

    // One of the I/O threads, each in turn, for a socket task whose every step is short and
    // that waits on nothing but its sockets. An I/O thread polls its sockets and runs their
    // completions itself: an exchange of request and answer costs no hand-off to a worker and
    // wakes no idle one, which on the pool costs more than serving a small request. Tasks
    // spread over the I/O threads, so many connections are still served in parallel. Work on
    // one must never block, nor wait for work on the pool, or every task on it waits too.
    boost::asio::any_io_executor io_thread_executor();

    // Starts a task nobody waits for; an escaped exception is logged, never rethrown.
    template <class T>
    void spawn(boost::asio::awaitable<T> task) {
        spawn(pool_.get_executor(), std::move(task));
    }
    // The same on the given executor (an I/O thread's).
    template <class T>
    void spawn(boost::asio::any_io_executor executor, boost::asio::awaitable<T> task) {
        boost::asio::co_spawn(std::move(executor), std::move(task),
                              [](std::exception_ptr error, auto&&...) { report_escaped(error); });
    }

    void post(std::function<void()> work) { boost::asio::post(pool_, std::move(work)); }

    // Stops the workers and the I/O threads after the work in hand; used at process end and
    // by tests.
    void shutdown();

    static std::size_t default_worker_threads();
    static std::size_t default_io_threads();

private:
    static void report_escaped(std::exception_ptr error);
    boost::asio::thread_pool pool_;
    // Pools of exactly one thread, so that each scheduler runs as single-threaded and never
    // wakes another thread.
    std::vector<std::unique_ptr<boost::asio::thread_pool>> io_threads_;
    std::atomic<std::size_t> next_io_thread_ = 0;
};

}  // namespace zelvoft
