/*
 * Keeps one shared worker pool beside a row of single-thread I/O pools, hands the latter out by a
 * rotating counter and stops them all together. The destructor runs the same shutdown, so an
 * earlier call by hand is allowed.
 */
#include "shell/runtime.hpp"

#include <algorithm>
#include <thread>

#include "base/log/log.hpp"

namespace zelvoft {

Runtime::Runtime(std::size_t worker_threads, std::size_t io_threads) : pool_(worker_threads) {
    // At least one I/O pool must exist, since the picker takes its counter modulo their number.
    for (std::size_t i = 0; i < std::max<std::size_t>(1, io_threads); ++i) {
        io_threads_.push_back(std::make_unique<boost::asio::thread_pool>(1));
    }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
    // Every pool is told to stop before one is joined; queued work that has not started is
    // dropped.
    pool_.stop();
    for (auto& io_thread : io_threads_) io_thread->stop();
    pool_.join();
    for (auto& io_thread : io_threads_) io_thread->join();
}

boost::asio::any_io_executor Runtime::io_thread_executor() {
    const auto next = next_io_thread_.fetch_add(1, std::memory_order_relaxed);
    return io_threads_[next % io_threads_.size()]->get_executor();
}

std::size_t Runtime::default_worker_threads() {
    return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

std::size_t Runtime::default_io_threads() {
    return std::max<std::size_t>(2, std::thread::hardware_concurrency() / 2);
}

void Runtime::report_escaped(std::exception_ptr error) {
    // A task that ended normally arrives here with a null pointer.
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log::target("app_lib::runtime")->error("task ended with an exception: {}", e.what());
    } catch (...) {
        log::target("app_lib::runtime")->error("task ended with an unknown exception");
    }
}

}  // namespace zelvoft
