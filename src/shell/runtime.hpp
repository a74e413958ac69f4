#pragma once
// The asynchronous runtime on which command bodies and background tasks run. It owns a pool
// of worker threads; nothing here ever runs on the GTK main loop thread.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <exception>
#include <functional>

namespace zelvoft {

class Runtime {
public:
    explicit Runtime(std::size_t worker_threads = default_worker_threads());
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::any_io_executor executor() { return pool_.get_executor(); }

    // Starts a task nobody waits for; an escaped exception is logged, never rethrown.
    template <class T>
    void spawn(boost::asio::awaitable<T> task) {
        boost::asio::co_spawn(pool_.get_executor(), std::move(task),
                              [](std::exception_ptr error, auto&&...) { report_escaped(error); });
    }

    void post(std::function<void()> work) { boost::asio::post(pool_, std::move(work)); }

    // Stops the workers after the work in hand; used at process end and by tests.
    void shutdown();

    static std::size_t default_worker_threads();

private:
    static void report_escaped(std::exception_ptr error);
    boost::asio::thread_pool pool_;
};

}  // namespace zelvoft
