#pragma once
// The process's one Bluetooth LE link: the cached adapter, the connected peripheral, the
// link's notify (RX) and write (TX) characteristics, the notification pump and the queue it
// fills, and the scan stop flag. Each slot has its own asynchronous lock.
//
// Lock order: `peripheral` (read), then one of `rx` or `tx` (read), then `pump`. A task holds
// at most one write lock at a time; the queue's lock is taken alone, for one step.
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "async/locks.hpp"
#include "async/task.hpp"
#include "bluetooth/central.hpp"

namespace brevanta::bluetooth {

// Received notification payloads, oldest first. The pump task holds a reference of its own.
struct ReceiveQueue {
    async::AsyncMutex lock;
    std::deque<Bytes> units;
};

struct LinkState {
    async::RwLock adapter_lock;
    std::optional<AdapterHandle> adapter;

    async::RwLock peripheral_lock;
    std::optional<PeripheralHandle> peripheral;
    async::RwLock rx_lock;
    std::optional<CharacteristicInfo> rx;
    async::RwLock tx_lock;
    std::optional<CharacteristicInfo> tx;
    async::AsyncMutex pump_lock;
    std::optional<async::Task> pump;

    std::shared_ptr<ReceiveQueue> received = std::make_shared<ReceiveQueue>();
    std::atomic<bool> scan_stop{false};
};

// The time limits and pauses of the link; shortened by tests.
struct LinkTiming {
    std::chrono::steady_clock::duration disconnect_attempt = std::chrono::seconds(2);
    // After the attempts, how long a connection-state check may still start.
    std::chrono::steady_clock::duration disconnect_confirm_window = std::chrono::milliseconds(1200);
    std::chrono::steady_clock::duration disconnect_confirm_pause = std::chrono::milliseconds(80);
    std::chrono::steady_clock::duration state_query = std::chrono::milliseconds(300);
    std::chrono::steady_clock::duration scan_tick = std::chrono::milliseconds(200);
    // Between stopping an earlier discovery and subscribing to the adapter's events.
    std::chrono::steady_clock::duration scan_settle = std::chrono::milliseconds(100);
};

LinkState& link_state();
LinkTiming& link_timing();

// The central library the link uses: BlueZ unless another was installed. Installing one
// forgets the cached adapter, which belonged to the previous library.
std::shared_ptr<Central> central();
void use_central(std::shared_ptr<Central> library);

// The adapter of every scan and connect: the first of the system's, cached once found.
// "Adapters error: {}" or "No Bluetooth adapters found".
boost::asio::awaitable<Outcome<AdapterHandle>> get_adapter();

}  // namespace brevanta::bluetooth
