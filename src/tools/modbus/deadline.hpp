#pragma once
// Bounds a wait of the client commands: a server or unit that never answers must not hold a
// request (and its connection or port) for ever.
#include <boost/asio/awaitable.hpp>
#include <chrono>

namespace zelvoft::modbus {

// Runs `operation` until it ends or `limit` passes; true when it ended in time. When time is
// up the operation is cancelled where it waits and has unwound before this returns.
boost::asio::awaitable<bool> finish_within(boost::asio::awaitable<void> operation, std::chrono::steady_clock::duration limit);

}  // namespace zelvoft::modbus
