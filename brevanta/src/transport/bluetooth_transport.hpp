#pragma once
// The connection of source Bluetooth. It holds no link state of its own (the link is the
// process's one Bluetooth LE link): only the flags, the record counter and the receive task
// of one connection. It counts as connected only once its receive task has seen the link.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <variant>

#include "async/locks.hpp"
#include "async/task.hpp"
#include "transport/transport.hpp"

namespace brevanta::transport {

struct BluetoothTiming {
    // The whole connect of the link, and the clean-up after it failed.
    std::chrono::steady_clock::duration connect_limit = std::chrono::seconds(12);
    std::chrono::steady_clock::duration cleanup_limit = std::chrono::milliseconds(3500);
    // The close of the link when the connection is closed.
    std::chrono::steady_clock::duration close_limit = std::chrono::milliseconds(2500);
    // Between two looks of the receive task.
    std::chrono::steady_clock::duration receive_pause = std::chrono::milliseconds(30);
};

BluetoothTiming& bluetooth_timing();

class BluetoothTransport final : public Transport {
public:
    boost::asio::awaitable<void> start_read_loop(DataCallback on_data, StatusCallback on_status) override;
    boost::asio::awaitable<SendOutcome> send(Bytes bytes) override;
    boost::asio::awaitable<void> disconnect() override;
    bool is_connected() const override { return connected_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
    // Made only for a link that has just come up: it counts as connected from the start, so a
    // send right after the connect does not race the receive task's first look at the link.
    std::shared_ptr<std::atomic<bool>> connected_ = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<std::uint32_t>> counter_ = std::make_shared<std::atomic<std::uint32_t>>(0);
    async::AsyncMutex receive_task_lock_;
    std::optional<async::Task> receive_task_;
};

// The receive task of one connection: reports the link's state once and then on every
// change, and delivers each queued notification as a numbered, time-stamped unit. A report of
// false ends it. It delivers notifications only: reading the characteristic when nothing is
// queued would hand its last value on again as new data.
boost::asio::awaitable<void> bluetooth_receive_loop(DataCallback on_data, StatusCallback on_status,
                                                    std::shared_ptr<std::atomic<bool>> running,
                                                    std::shared_ptr<std::atomic<bool>> connected,
                                                    std::shared_ptr<std::atomic<std::uint32_t>> counter);

// The manager's connect for source Bluetooth, under its write lock: the link's connect
// within its limit, and a clean-up of the link after a failure.
boost::asio::awaitable<std::variant<std::shared_ptr<Transport>, TransportError>> connect_bluetooth_link(
    const TransportConfig& config);

}  // namespace brevanta::transport
