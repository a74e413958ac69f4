/*
 * Races an operation against a timer on the same executor and reports which finished first; the
 * loser is cancelled and awaited before the result is returned.
 */
#include "tools/modbus/deadline.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zelvoft::modbus {

boost::asio::awaitable<bool> finish_within(boost::asio::awaitable<void> operation, std::chrono::steady_clock::duration limit) {
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
    // `as_tuple` makes the timer deliver its error code as a value instead of throwing. Index 0 is
    // the operation's side.
    auto outcome = co_await (std::move(operation) || timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
    co_return outcome.index() == 0;
}

}  // namespace zelvoft::modbus
