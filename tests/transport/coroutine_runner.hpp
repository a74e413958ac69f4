#pragma once
// Running coroutines from a test's thread: to the end on an executor, or step by step on a
// single-threaded context (settle runs everything that is ready, so the order of grants can
// be checked without any timing).
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace zelvoft::test {

template <class T>
T run_to_end(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> task,
             std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto future = boost::asio::co_spawn(executor, std::move(task), boost::asio::use_future);
    if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("the coroutine did not finish");
    return future.get();
}

inline void settle(boost::asio::io_context& context) {
    context.restart();
    context.poll();
}

inline void start(boost::asio::io_context& context, boost::asio::awaitable<void> task) {
    boost::asio::co_spawn(context, std::move(task), boost::asio::detached);
}

// Polls `condition` until it holds or `limit` passes; true when it held.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace zelvoft::test
