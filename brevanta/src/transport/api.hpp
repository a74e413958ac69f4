#pragma once
// The queries and the send of the process's transport manager, each under its read lock.
#include <boost/asio/awaitable.hpp>
#include <optional>

#include "transport/transport.hpp"

namespace brevanta::transport::api {

boost::asio::awaitable<std::optional<DataSource>> active_source();

// The source's connection (the active one when none is given) reports itself connected.
boost::asio::awaitable<bool> is_connected(std::optional<DataSource> source);

// Sends on the source's connection (the active one when none is given); "传输层未初始化"
// when there is none or it is not connected. The read lock is held until the send is done.
boost::asio::awaitable<SendOutcome> send(std::optional<DataSource> source, Bytes data);

}  // namespace brevanta::transport::api
