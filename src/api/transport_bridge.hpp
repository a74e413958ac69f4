#pragma once
// The application's side of a connection's read loop: it starts the loop once per connection,
// turns every received unit into a `transport_data` event (and `bluetooth_data` for a
// Bluetooth link), and every status report into `transport_status` (and
// `bluetooth_disconnect` when a Bluetooth link is gone). A lost link is cleaned up and
// reported once more.
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>

#include "shell/app.hpp"
#include "transport/transport.hpp"

namespace zelvoft {

// Withdraws a source's read-loop claim (the active source's when none is given; every claim
// when no source is active), so that the next connection of the source gets a loop of its own.
boost::asio::awaitable<void> clear_read_loop_flag(std::optional<brevanta::transport::DataSource> source);

// Starts the read loop of the source's connection unless one was started already. Runs as
// a task of its own after a successful connect.
boost::asio::awaitable<void> read_loop_task(App& app, brevanta::transport::DataSource source);

// After a link reported its end: drops it from the manager without closing it (it ended by
// itself), withdraws the source's claim and reports the end once more. A newer connection
// that the source got meanwhile is left alone, claim and all: only the link that ended goes.
boost::asio::awaitable<void> handle_transport_closed(App& app, brevanta::transport::DataSource source,
                                                     std::weak_ptr<brevanta::transport::Transport> ended);

}  // namespace zelvoft
