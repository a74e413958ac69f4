/*
 * Moves bytes over the link described by the shared link state. Sending writes to TX; receiving
 * drains the queue filled by the notification pump and reads RX only when the queue is empty. Both
 * hold read locks on the peripheral and its characteristic while they talk to the device, so the
 * link cannot be cleared under them. Clearing after a failure therefore has to wait until those
 * locks are gone.
 */
#include "bluetooth/data_path.hpp"

#include <boost/asio/this_coro.hpp>

#include "bluetooth/disconnect.hpp"
#include "bluetooth/link_log.hpp"
#include "bluetooth/link_state.hpp"

namespace brevanta::bluetooth {
namespace {

using Unit = std::optional<Bytes>;

boost::asio::awaitable<void> clear_state_task() { co_await clear_connection_state(); }

}  // namespace

boost::asio::awaitable<Outcome<void>> send_data(Bytes data) {
    auto& state = link_state();
    auto peripheral_guard = co_await state.peripheral_lock.read();
    auto tx_guard = co_await state.tx_lock.read();
    if (!state.peripheral) co_return zelvoft::fail("No connected device");
    if (!state.tx) co_return zelvoft::fail("No TX characteristic found");
    // A characteristic that supports both kinds of write is written without response.
    const auto type = (state.tx->properties & property::WriteWithoutResponse) ? WriteType::WithoutResponse
                                                                               : WriteType::WithResponse;
    auto written = co_await (*state.peripheral)->write(*state.tx, std::move(data), type);
    if (written) co_return Outcome<void>();
    link_log()->warn("BLE send_data failed, clearing stale state: {}", written.error());
    // The clearing needs the write locks this send still holds, so it runs on its own.
    async::Task::spawn(co_await boost::asio::this_coro::executor, clear_state_task());
    co_return zelvoft::fail("Send data error: " + written.error());
}

boost::asio::awaitable<std::optional<Bytes>> take_notification() {
    auto& queue = *link_state().received;
    auto guard = co_await queue.lock.lock();
    if (queue.units.empty()) co_return std::nullopt;
    auto unit = std::move(queue.units.front());
    queue.units.pop_front();
    co_return unit;
}

boost::asio::awaitable<Outcome<Unit>> receive_data() {
    // The queue comes before the link checks, so a waiting unit is delivered without looking at
    // the connection at all.
    if (auto queued = co_await take_notification()) co_return Unit(std::move(*queued));
    auto& state = link_state();
    auto peripheral_guard = co_await state.peripheral_lock.read();
    auto rx_guard = co_await state.rx_lock.read();
    if (!state.peripheral) co_return zelvoft::fail("No connected device");
    if (!state.rx) co_return zelvoft::fail("No RX characteristic found");
    const auto peripheral = *state.peripheral;
    auto read = co_await peripheral->read(*state.rx);
    if (read) co_return Unit(std::move(read.value()));
    // A failed read alone does not prove the link is gone. Only a clear "not connected" answer
    // ends it; a timeout or an error of the query keeps the state and gives an empty unit, so the
    // caller can try again.
    const auto connected = co_await query_connected(peripheral);
    if (!connected) {
        link_log()->warn("BLE receive_data read failed and is_connected timed out: {}", read.error());
        co_return Unit();
    }
    if (!connected->ok()) {
        link_log()->warn("BLE receive_data read failed and is_connected errored: read={}, is_connected={}", read.error(),
                         connected->error());
        co_return Unit();
    }
    if (connected->value()) co_return Unit();
    link_log()->warn("BLE receive_data detected remote disconnect, clearing stale state");
    // Clearing takes the write locks of these same slots. Still holding the read locks here would
    // make the coroutine wait for itself.
    rx_guard.release();
    peripheral_guard.release();
    co_await clear_connection_state();
    co_return zelvoft::fail("Device disconnected");
}

}  // namespace brevanta::bluetooth
