/*
 * Takes the link down and finds out whether it still stands. `disconnect` empties the peripheral
 * slot, talks to the device without holding a lock, and finally clears the rest of the state
 * whatever the device answered. The status check uses the same clearing when the connection turns
 * out to be stale. Each call to the device made here has a time limit, so a silent device delays
 * these coroutines but does not hang them.
 */
#include "bluetooth/disconnect.hpp"

#include "bluetooth/link_log.hpp"
#include "bluetooth/link_state.hpp"

namespace brevanta::bluetooth {
namespace {

// An empty result means the limit expired, an error means the library refused; both lead to the
// one retry. A failed retry is only logged, so the caller goes on to clear the state.
boost::asio::awaitable<void> disconnect_with_retry(PeripheralHandle peripheral) {
    const auto limit = link_timing().disconnect_attempt;
    auto first = co_await async::with_time_limit(limit, peripheral->disconnect());
    if (!first) {
        link_log()->warn("Disconnect timeout, retrying once with timeout");
    } else if (!first->ok()) {
        link_log()->warn("Disconnect error, retrying once with timeout: {}", first->error());
    } else {
        co_return;
    }
    auto second = co_await async::with_time_limit(limit, peripheral->disconnect());
    if (!second) {
        link_log()->warn("Disconnect retry timeout");
    } else if (!second->ok()) {
        link_log()->warn("Disconnect retry failed: {}", second->error());
    }
}

boost::asio::awaitable<void> wait_for_disconnect(PeripheralHandle peripheral) {
    // The deadline is tested only before a query starts. With the default timing, a query begun
    // just before 1200 ms may take 300 ms more and be followed by an 80 ms pause, so the wait can
    // last about 1580 ms.
    const auto deadline = std::chrono::steady_clock::now() + link_timing().disconnect_confirm_window;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto state = co_await query_connected(peripheral);
        if (!state) {
            link_log()->warn("is_connected check timeout during disconnect");
            // Without a usable answer, further polling is given up and the teardown continues.
            co_return;
        }
        if (!state->ok()) {
            link_log()->warn("is_connected check failed during disconnect: {}", state->error());
            co_return;
        }
        if (!state->value()) co_return;
        co_await async::sleep_for(link_timing().disconnect_confirm_pause);
    }
}

}  // namespace

// Two layers to unpack in order: an empty optional is a timeout, then the outcome may hold an
// error, and only after that is there a true or false.
boost::asio::awaitable<std::optional<Outcome<bool>>> query_connected(PeripheralHandle peripheral) {
    co_return co_await async::with_time_limit(link_timing().state_query, peripheral->is_connected());
}

boost::asio::awaitable<void> disconnect() {
    auto& state = link_state();
    std::optional<PeripheralHandle> peripheral;
    {
        auto guard = co_await state.peripheral_lock.write();
        // Taking the handle out under the write lock makes the link look closed to other tasks at
        // once. A second `disconnect` running meanwhile finds the slot empty and goes straight to
        // clearing.
        peripheral = std::exchange(state.peripheral, std::nullopt);
    }
    if (peripheral) {
        co_await disconnect_with_retry(*peripheral);
        co_await wait_for_disconnect(*peripheral);
        peripheral.reset();
    }
    co_await clear_connection_state();
}

boost::asio::awaitable<void> clear_connection_state() {
    auto& state = link_state();
    {
        auto guard = co_await state.peripheral_lock.write();
        state.peripheral.reset();
    }
    {
        auto guard = co_await state.rx_lock.write();
        state.rx.reset();
    }
    {
        auto guard = co_await state.tx_lock.write();
        state.tx.reset();
    }
    {
        auto guard = co_await state.pump_lock.lock();
        // The pump is stopped before the queue is emptied below, so that notifications of the old
        // link are not handed out as data of the next one.
        if (auto pump = std::exchange(state.pump, std::nullopt)) pump->abort();
    }
    {
        auto guard = co_await state.received->lock.lock();
        state.received->units.clear();
    }
}

boost::asio::awaitable<bool> get_connection_status() {
    auto& state = link_state();
    std::optional<PeripheralHandle> peripheral;
    {
        // Only the copy is made under the lock. The query then runs without it, and the clearing
        // further down can take the write lock.
        auto guard = co_await state.peripheral_lock.read();
        peripheral = state.peripheral;
    }
    if (!peripheral) co_return false;
    const auto connected = co_await query_connected(*peripheral);
    if (connected && connected->ok() && connected->value()) co_return true;
    if (!connected) {
        link_log()->warn("BLE get_connection_status timed out, clearing stale state");
    } else if (!connected->ok()) {
        link_log()->warn("BLE get_connection_status failed, clearing state: {}", connected->error());
    } else {
        link_log()->warn("BLE get_connection_status detected stale connection, clearing state");
    }
    co_await clear_connection_state();
    co_return false;
}

}  // namespace brevanta::bluetooth
