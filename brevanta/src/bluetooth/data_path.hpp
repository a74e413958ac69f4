#pragma once
// Bytes over the established link: writes to the TX characteristic, and received units
// taken from the notification queue (or read from RX on request).
#include <boost/asio/awaitable.hpp>
#include <optional>

#include "bluetooth/central.hpp"

namespace brevanta::bluetooth {

// One write of the bytes to TX, without response when TX allows it. A failed write clears
// the link's state in the background: "Send data error: {}". Without a link: "No connected
// device" or "No TX characteristic found".
boost::asio::awaitable<Outcome<void>> send_data(Bytes data);

// The oldest queued notification, or else a read of RX: a unit, nothing (a failed read while
// the device is still connected), or "No connected device", "No RX characteristic found",
// "Device disconnected" (the read failed and the device is gone; the link was cleared).
boost::asio::awaitable<Outcome<std::optional<Bytes>>> receive_data();

// The oldest queued notification, if any; never reads the device.
boost::asio::awaitable<std::optional<Bytes>> take_notification();

}  // namespace brevanta::bluetooth
