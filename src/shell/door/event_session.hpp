#pragma once
// The event stream of one page: every event of the application's event bus, pushed over a
// WebSocket as the text {"event": name, "payload": value}, or several waiting events in one
// message as a JSON array of these.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>

#include "shell/door/door_connection.hpp"
#include "shell/door/door_context.hpp"

namespace zelvoft {

// Takes the connection over from its HTTP side with the admitted upgrade request, and forwards
// events until the page leaves or the door closes the connection. A page that falls behind,
// because it stopped reading or reads more slowly than the events come, stays connected; past
// its backlog's bound it loses its oldest events, and is told how many. Nothing waits for it.
boost::asio::awaitable<void> serve_event_session(DoorContext& door, std::shared_ptr<DoorConnection> connection,
                                                 boost::beast::http::request<boost::beast::http::string_body> upgrade);

}  // namespace zelvoft
