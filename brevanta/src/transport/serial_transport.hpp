#pragma once
// The connection of source Serial: the port's settings and open flag, the open port, and the
// read and line tasks that deliver what it receives.
//
// The start of the read loop, the close and the connect's open of the port hold the transport
// lock from start to end, so they follow each other. A send holds only the send lock (so two
// messages never interleave) and takes the port lock for one write at a time: a device that
// stops reading holds up neither the reading nor the close, and a send that can write
// nothing for the stall limit gives up.
// Lock order: the manager's lock, then the transport lock or the send lock, then one slot
// lock at a time.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "async/locks.hpp"
#include "async/task.hpp"
#include "serial/read_tasks.hpp"
#include "transport/transport.hpp"

namespace brevanta::transport {

struct SerialPortState {
    std::string port;  // as configured; the normalised name once the port is open
    std::uint32_t baud = 0;
    std::uint8_t data_bits = 8;
    std::uint8_t stop_bits = 1;
    std::uint8_t parity_bits = 0;
};

// How long a send waits, by default, for a port that takes no more bytes (a device that
// stopped reading) before it fails.
inline constexpr std::chrono::milliseconds kWriteStallLimit{2000};

class SerialTransport final : public Transport {
public:
    // write_stall_limit: how long a send waits for a port that takes no more bytes before it
    // fails.
    explicit SerialTransport(SerialPortState state, serial::ReadLoopTiming timing = {},
                             std::chrono::steady_clock::duration write_stall_limit = kWriteStallLimit);

    boost::asio::awaitable<void> start_read_loop(DataCallback on_data, StatusCallback on_status) override;
    boost::asio::awaitable<SendOutcome> send(Bytes bytes) override;
    boost::asio::awaitable<void> disconnect() override;
    // The open flag, read without the transport lock: a link that is busy sending is still
    // connected, and a send that finds it busy waits its turn instead of being refused.
    bool is_connected() const override { return open_; }

    // The connect holds this while it opens the port and hands it over with adopt_port.
    async::AsyncMutex& transport_lock() { return transport_lock_; }
    // Transport lock held by the caller. The port's executor must run one thing at a time (a
    // strand, or a thread of its own): the read and line tasks run on it.
    boost::asio::awaitable<void> adopt_port(serial::SerialPort port, std::string normalized_name);

    // The settings; the port name changes only while the connect holds the transport lock.
    const SerialPortState& state() const { return state_; }

private:
    // Aborts the task in the slot, if any, and waits until it has stopped.
    static boost::asio::awaitable<void> stop_task(async::AsyncMutex& slot_lock, std::optional<async::Task>& slot);

    SerialPortState state_;
    std::atomic<bool> open_{false};
    serial::ReadLoopTiming timing_;
    std::chrono::steady_clock::duration write_stall_limit_;
    async::AsyncMutex transport_lock_;
    async::AsyncMutex send_lock_;
    std::shared_ptr<serial::PortSlot> port_slot_ = std::make_shared<serial::PortSlot>();
    // The adopted port's executor, where the read and line tasks run; none before the open.
    std::optional<boost::asio::any_io_executor> port_executor_;
    async::AsyncMutex read_task_lock_;
    std::optional<async::Task> read_task_;
    async::AsyncMutex line_task_lock_;
    std::optional<async::Task> line_task_;
};

}  // namespace brevanta::transport
