/*
 * Connects, serves and closes the process's Bluetooth link on behalf of the transport manager. A
 * successful connect yields a transport object; its read loop polls the link for notifications and
 * state changes, and disconnect stops that loop before closing the link. The loop and the object
 * share the running flag, the connected flag and the counter through shared pointers. Connect,
 * clean-up and close each run under a time limit, so a stuck link delays the caller only for a
 * bounded time.
 */
#include "transport/bluetooth_transport.hpp"

#include <fmt/format.h>

#include <boost/asio/this_coro.hpp>

#include "ansi/time_diff.hpp"
#include "bluetooth/connect.hpp"
#include "bluetooth/data_path.hpp"
#include "bluetooth/disconnect.hpp"
#include "base/log/log.hpp"

namespace brevanta::transport {
namespace {

long long in_ms(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

std::string debug_optional(const std::optional<std::string>& text) {
    // The {:?} format quotes and escapes the text, so an empty string logs as Some("") and stays
    // distinct from None.
    return text ? fmt::format("Some({:?})", *text) : std::string("None");
}

boost::asio::awaitable<void> cleanup_failed_ble() {
    const auto limit = bluetooth_timing().cleanup_limit;
    // A clean-up that runs out of time is only logged, so the caller still reports the original
    // connect failure.
    if (!co_await async::with_time_limit(limit, bluetooth::disconnect())) {
        zelvoft::log::target("brevanta::transport::manager")
            ->warn("TransportManager: 蓝牙失败后清理超时({}ms)", in_ms(limit));
    }
}

}  // namespace

// Returns the shared settings by reference. They are read at each use, so a changed receive_pause
// applies from the loop's next pause.
BluetoothTiming& bluetooth_timing() {
    static BluetoothTiming timing;
    return timing;
}

boost::asio::awaitable<void> bluetooth_receive_loop(DataCallback on_data, StatusCallback on_status,
                                                    std::shared_ptr<std::atomic<bool>> running,
                                                    std::shared_ptr<std::atomic<bool>> connected,
                                                    std::shared_ptr<std::atomic<std::uint32_t>> counter) {
    bool last = co_await bluetooth::get_connection_status();
    connected->store(last);
    on_status(last);
    // If the first look finds no link, the loop is skipped and the single report of false is all
    // the caller gets.
    while (last && running->load()) {
        // At most one notification is taken per pass. With the default pause of 30 ms, ten queued
        // units are spread over nine pauses, at least 270 ms.
        if (auto unit = co_await bluetooth::take_notification()) {
            // fetch_add returns the value before the addition, so a connection's first unit has
            // number 0.
            const auto id = counter->fetch_add(1);
            on_data(std::move(*unit), ansi::stamp_record(std::chrono::system_clock::now()), id);
        }
        // Looked at after the take, so a unit taken in this pass is delivered before the loss of
        // the link is reported.
        const bool now = co_await bluetooth::get_connection_status();
        if (now != last) {
            last = now;
            connected->store(now);
            on_status(now);
            if (!now) break;
        }
        co_await async::sleep_for(bluetooth_timing().receive_pause);
    }
    // Lets a later start_read_loop start a new task once this one has ended by itself.
    running->store(false);
}

boost::asio::awaitable<void> BluetoothTransport::start_read_loop(DataCallback on_data, StatusCallback on_status) {
    // Test and set in one step: a second call while a loop runs returns here, and its callbacks
    // are dropped.
    if (running_->exchange(true)) co_return;
    auto task = async::Task::spawn(co_await boost::asio::this_coro::executor,
                                   bluetooth_receive_loop(std::move(on_data), std::move(on_status), running_, connected_,
                                                          counter_));
    auto guard = co_await receive_task_lock_.lock();
    receive_task_ = std::move(task);
}

boost::asio::awaitable<SendOutcome> BluetoothTransport::send(Bytes bytes) {
    auto sent = co_await bluetooth::send_data(std::move(bytes));
    if (!sent) co_return TransportError::send_failed(sent.error());
    co_return std::nullopt;
}

boost::asio::awaitable<void> BluetoothTransport::disconnect() {
    // Cleared before waiting for the lock, so a loop that gets to run meanwhile ends at its next
    // check.
    running_->store(false);
    {
        auto guard = co_await receive_task_lock_.lock();
        // The exchange empties the slot, so a repeated disconnect has no task left to abort.
        if (auto task = std::exchange(receive_task_, std::nullopt)) task->abort();
    }
    const auto limit = bluetooth_timing().close_limit;
    if (!co_await async::with_time_limit(limit, bluetooth::disconnect())) {
        zelvoft::log::target("brevanta::transport::bluetooth_transport")
            ->warn("BluetoothTransport: disconnect timeout({}ms), force close state", in_ms(limit));
    }
    // Done after a timeout too, and here rather than in the loop, which has already been told to
    // stop.
    connected_->store(false);
}

boost::asio::awaitable<std::variant<std::shared_ptr<Transport>, TransportError>> connect_bluetooth_link(
    const TransportConfig& config) {
    const auto log = zelvoft::log::target("brevanta::transport::manager");
    log->info("TransportManager: 蓝牙连接开始");
    if (!config.bluetooth) co_return TransportError::connect_failed("Missing bluetooth config");
    const auto& settings = *config.bluetooth;
    log->info("TransportManager: 蓝牙参数 device_id={} service_uuid={} rx={} tx={}", settings.device_id,
              debug_optional(settings.service_uuid), debug_optional(settings.rx_characteristic_uuid),
              debug_optional(settings.tx_characteristic_uuid));
    const auto limit = bluetooth_timing().connect_limit;
    // Named, not a braced temporary: g++ 12 destroys an aggregate temporary passed by value to
    // a coroutine twice.
    bluetooth::LinkRequest request{settings.device_id, settings.service_uuid, settings.rx_characteristic_uuid,
                                   settings.tx_characteristic_uuid};
    // The result has two layers: an empty outer value means the limit passed, an inner error means
    // the link itself failed.
    auto linked = co_await async::with_time_limit(limit, bluetooth::connect(std::move(request)));
    if (linked && linked->ok()) {
        // Created only now because a new transport counts as connected from its construction.
        auto connection = std::make_shared<BluetoothTransport>();
        log->info("TransportManager: 蓝牙连接成功");
        co_return connection;
    }
    std::string cause;
    if (linked) {
        cause = linked->error();
        log->error("TransportManager: 蓝牙底层连接失败: {}", cause);
    } else {
        cause = fmt::format("蓝牙连接超时({}ms)", in_ms(limit));
        log->error("TransportManager: {}", cause);
    }
    // Runs after an error as well as a timeout, and is awaited before the failure is returned.
    // With the default limits a connect can therefore take about 12 + 3.5 = 15.5 seconds.
    co_await cleanup_failed_ble();
    co_return TransportError::connect_failed(cause);
}

}  // namespace brevanta::transport
