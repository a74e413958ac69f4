#pragma once
// The HTTP side of one door connection: the embedded front end, command calls, and the
// hand-over of an event subscription to the WebSocket side.
#include <boost/asio/awaitable.hpp>
#include <memory>

#include "shell/door/door_connection.hpp"
#include "shell/door/door_context.hpp"

namespace zelvoft {

// Serves requests until the peer leaves, a request cannot be read, or the door closes the
// connection.
boost::asio::awaitable<void> serve_http_connection(DoorContext& door, std::shared_ptr<DoorConnection> connection);

}  // namespace zelvoft
