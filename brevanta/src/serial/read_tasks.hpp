#pragma once
// The two background tasks of an open serial connection, both on the one executor of the
// connection's port (a strand, or a thread of its own). The read task waits until the port is readable, takes what it has and passes it on
// in chunks; the line task cuts the chunks into units at line ends (or
// after a quiet spell), stamps them and hands them to the data callback. A connection's end
// is reported only by the read task, once, when it stops by itself.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ansi/time_diff.hpp"
#include "async/channel.hpp"
#include "async/locks.hpp"
#include "serial/serial_port.hpp"

namespace brevanta::serial {

using Bytes = std::vector<std::uint8_t>;

// The open port of a connection, empty before the open and after the close. The lock is
// held for one read or one write at a time, never across a wait, so reading and sending go
// on side by side. The read task holds the slot, not the port, so it sees a port that was
// taken away at its next pass; the port it waits on is its own copy of the handle, and the
// close ends that wait.
struct PortSlot {
    async::AsyncMutex lock;
    std::shared_ptr<SerialPort> port;
};

using ChunkChannel = async::BoundedChannel<Bytes>;
inline constexpr std::size_t kChunkChannelCapacity = 100;

// (bytes, time stamp, record number)
using DataCallback = std::function<void(Bytes, ansi::RecordStamp, std::uint32_t)>;
using StatusCallback = std::function<void(bool)>;

struct ReadLoopTiming {
    // Pause after a read that failed for a passing reason, or while the slot is empty. A port
    // with nothing to read is not polled: the read task waits until it is readable.
    std::chrono::steady_clock::duration idle_pause = std::chrono::milliseconds(10);
    // A rest without a line end is delivered after this long without new bytes.
    std::chrono::steady_clock::duration quiet_period = std::chrono::milliseconds(50);
    // A rest without a line end is delivered at this size even while bytes keep coming, so a
    // device that streams without line ends cannot grow the pending bytes without end.
    std::size_t pending_limit = 64 * 1024;
};

boost::asio::awaitable<void> serial_read_task(std::shared_ptr<PortSlot> slot, std::shared_ptr<ChunkChannel> sender,
                                              StatusCallback on_status, ReadLoopTiming timing = {});

boost::asio::awaitable<void> serial_line_task(std::shared_ptr<ChunkChannel> receiver, DataCallback on_data,
                                              ReadLoopTiming timing = {});

}  // namespace brevanta::serial
