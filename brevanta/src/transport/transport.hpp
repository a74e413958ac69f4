#pragma once
// One live link as the manager holds it. Connections are shared: the manager, a send in
// progress and a read loop's clean-up may each hold one.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ansi/time_diff.hpp"
#include "transport/types.hpp"

namespace brevanta::transport {

using Bytes = std::vector<std::uint8_t>;

// One received unit: its bytes, its time stamp and its record number. Called from the link's
// own reading task, one unit at a time.
using DataCallback = std::function<void(Bytes, ansi::RecordStamp, std::uint32_t)>;
// The link's state; a serial link reports only its end (false, once).
using StatusCallback = std::function<void(bool)>;

// None on success.
using SendOutcome = std::optional<TransportError>;

class Transport {
public:
    virtual ~Transport() = default;

    // Starts the link's reading; completes once delivery has been started.
    virtual boost::asio::awaitable<void> start_read_loop(DataCallback on_data, StatusCallback on_status) = 0;
    virtual boost::asio::awaitable<SendOutcome> send(Bytes bytes) = 0;
    // Closes the link; never fails.
    virtual boost::asio::awaitable<void> disconnect() = 0;
    // Never waits.
    virtual bool is_connected() const = 0;
};

}  // namespace brevanta::transport
