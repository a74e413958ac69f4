#pragma once
// Ending the link, clearing its state, and checking whether it still stands. None of these
// reports a failure: library errors and expired limits become warnings.
#include <boost/asio/awaitable.hpp>

#include "bluetooth/central.hpp"

namespace brevanta::bluetooth {

// Takes the peripheral out of its slot, disconnects it (two attempts at most, each within
// its limit), gives it a moment to report itself disconnected, then clears the link.
boost::asio::awaitable<void> disconnect();

// Empties peripheral, RX, TX, the pump (aborted, not awaited) and the receive queue, in
// that order, each lock released before the next is taken.
boost::asio::awaitable<void> clear_connection_state();

// Whether the stored peripheral is still connected. A link the library reports as gone, whose
// query fails or that does not answer in time is stale: it is cleared and answers false.
boost::asio::awaitable<bool> get_connection_status();

// The library's connection-state query under the link's state-query limit; none when the
// limit expired.
boost::asio::awaitable<std::optional<Outcome<bool>>> query_connected(PeripheralHandle peripheral);

}  // namespace brevanta::bluetooth
