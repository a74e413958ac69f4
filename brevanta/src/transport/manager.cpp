/*
 * Keeps one connection per data source and remembers which source is active. Connect, disconnect
 * and close_all hold the write lock from start to end, including the waits for devices, so readers
 * see the state before or after a change. The lookups and the small map helpers take no lock
 * themselves and rely on the caller holding it. A new connection enters the map only once it is
 * fully open, and an old one leaves the map before its close is awaited.
 */
#include "transport/manager.hpp"

#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "async/task.hpp"
#include "serial/port_names.hpp"
#include "serial/serial_port.hpp"
#include "base/log/log.hpp"
#include "transport/bluetooth_transport.hpp"
#include "transport/serial_transport.hpp"

namespace brevanta::transport {
namespace {

std::shared_ptr<spdlog::logger> manager_log() { return zelvoft::log::target("brevanta::transport::manager"); }

}  // namespace

TransportManager& TransportManager::instance() {
    // Never destroyed: its open ports belong to the runtime's I/O service, which is gone by
    // the time static objects are torn down.
    static auto* const manager = [] {
        auto* created = new TransportManager();
        // Set inside the initializer, so no caller can get the manager before the Bluetooth
        // connect is in place.
        created->set_bluetooth_connect(connect_bluetooth_link);
        return created;
    }();
    return *manager;
}

std::shared_ptr<Transport> TransportManager::get(std::optional<DataSource> source) const {
    const auto chosen = target(source);
    if (!chosen) return nullptr;
    const auto found = connections_.find(*chosen);
    // No chosen source and a source without a connection look the same to the caller: a null
    // pointer.
    return found == connections_.end() ? nullptr : found->second;
}

bool TransportManager::is_connected(std::optional<DataSource> source) const {
    if (const auto chosen = target(source)) {
        const auto found = connections_.find(*chosen);
        return found != connections_.end() && found->second->is_connected();
    }
    // Reached only when no source could be chosen; then one connected entry is enough.
    for (const auto& [each, connection] : connections_) {
        if (connection->is_connected()) return true;
    }
    return false;
}

void TransportManager::remove(DataSource source) {
    connections_.erase(source);
    if (active_ != source) return;
    // Keeps active_ pointing at an existing entry, or at none when the map is empty. If Serial and
    // Bluetooth are open and the active Bluetooth goes, Serial becomes active; removing a source
    // that is not active changes nothing here.
    active_ = connections_.empty() ? std::nullopt : std::optional(connections_.begin()->first);
}

void TransportManager::register_connection(DataSource source, std::shared_ptr<Transport> connection) {
    connections_[source] = std::move(connection);
    // The newest connection takes over as the active one, even if another source is still open.
    active_ = source;
}

// The pointer is taken by value, so the coroutine keeps the connection alive although the map no
// longer holds it. A timeout is logged and otherwise treated like a finished close.
boost::asio::awaitable<void> TransportManager::close(DataSource source, std::shared_ptr<Transport> connection) {
    if (!co_await async::with_time_limit(timing_.close_limit, connection->disconnect())) {
        const auto limit_ms = std::chrono::duration_cast<std::chrono::milliseconds>(timing_.close_limit).count();
        manager_log()->warn("TransportManager: {} close timeout({}ms), force clear", source_name(source), limit_ms);
    }
}

boost::asio::awaitable<void> TransportManager::close_source(DataSource source) {
    const auto found = connections_.find(source);
    if (found == connections_.end()) co_return;
    // Copied before remove, which erases the entry and makes the iterator invalid.
    auto connection = found->second;
    // Removed before the wait, so the source is gone from the map however the close turns out.
    remove(source);
    co_await close(source, std::move(connection));
    manager_log()->info("TransportManager: {} 连接已断开", source_name(source));
}

boost::asio::awaitable<void> TransportManager::disconnect(std::optional<DataSource> source) {
    auto guard = co_await lock_.write();
    if (const auto chosen = target(source)) {
        co_await close_source(*chosen);
        co_return;
    }
    // Nothing named and nothing active: by the invariant the map is empty, but close what
    // may be there all the same.
    auto all = std::exchange(connections_, {});
    for (auto& [each, connection] : all) co_await close(each, std::move(connection));
    manager_log()->info("TransportManager: 全部连接已断开");
}

boost::asio::awaitable<void> TransportManager::close_all() {
    auto guard = co_await lock_.write();
    auto all = std::exchange(connections_, {});
    // Cleared together with the map, before the first wait, so active_ does not name a source that
    // has no entry.
    active_.reset();
    // Closed one after the other, so the limits add up: two stuck connections take up to twice
    // close_limit.
    for (auto& [each, connection] : all) co_await close(each, std::move(connection));
    // Later serial connects fall back to a strand on their caller's executor.
    set_serial_link_executor(nullptr);
}

void TransportManager::set_serial_link_executor(SerialLinkExecutor choose) {
    // A plain mutex of its own, because this function is no coroutine and cannot await the
    // manager's lock.
    std::lock_guard lock(serial_link_executor_mutex_);
    serial_link_executor_ = std::move(choose);
}

boost::asio::any_io_executor TransportManager::serial_link_executor(const boost::asio::any_io_executor& caller) {
    SerialLinkExecutor choose;
    {
        std::lock_guard lock(serial_link_executor_mutex_);
        // Copied under the mutex but called outside it, so the chooser may take its time or set a
        // new chooser without a deadlock.
        choose = serial_link_executor_;
    }
    // The strand runs the port's handlers one at a time even when several threads serve the
    // caller's executor.
    return choose ? choose() : boost::asio::any_io_executor(boost::asio::make_strand(caller));
}

// The config is taken by value, so the references handed on to the connect functions stay valid
// across their waits.
boost::asio::awaitable<SendOutcome> TransportManager::connect(TransportConfig config) {
    auto guard = co_await lock_.write();
    // The old connection goes first, since its exclusive lock would make reopening the same serial
    // device fail as busy. It also goes before the new settings are checked, so a failed connect
    // leaves this source without a connection.
    co_await close_source(config.source);
    switch (config.source) {
        case DataSource::Serial: co_return co_await connect_serial(config);
        case DataSource::Bluetooth: {
            if (!bluetooth_connect_) co_return TransportError::other("暂不支持此数据源类型");
            auto outcome = co_await bluetooth_connect_(config);
            // A failure returns before anything is registered.
            if (auto* failure = std::get_if<TransportError>(&outcome)) co_return *failure;
            register_connection(DataSource::Bluetooth, std::get<std::shared_ptr<Transport>>(std::move(outcome)));
            co_return std::nullopt;
        }
        case DataSource::WiFi:
        case DataSource::Http: break;
    }
    co_return TransportError::other("暂不支持此数据源类型");
}

boost::asio::awaitable<SendOutcome> TransportManager::connect_serial(const TransportConfig& config) {
    if (!config.serial) co_return TransportError::connect_failed("Missing serial config");
    const auto& settings = *config.serial;
    // Trimming serves only this check; the settings keep the port text as given.
    if (serial::trim_unicode_space(settings.port).empty()) co_return TransportError::connect_failed("串口端口不能为空");

    auto connection = std::make_shared<SerialTransport>(
        SerialPortState{settings.port, settings.baud, settings.data_bits, settings.stop_bits, settings.parity_bits},
        timing_.read_loop, timing_.write_stall_limit);
    {
        // Held through the open, the settle pause and the adoption, so whoever takes this lock
        // next finds the port already in place.
        auto transport_guard = co_await connection->transport_lock().lock();
        // Both forms are kept: the name goes to the connection and the log, the path is what gets
        // opened.
        auto name = serial::normalize_port_name(settings.port);
        auto path = serial::serial_os_path(name);
        // Awaited apart from the choice: g++ 12 mishandles a co_await inside a conditional.
        const auto caller = co_await boost::asio::this_coro::executor;
        const auto link_executor = serial_link_executor(caller);
        auto opened = serial::SerialPort::open(
            link_executor, path,
            serial::line_format(settings.baud, settings.data_bits, settings.stop_bits, settings.parity_bits));
        if (!opened) co_return TransportError::connect_failed("打开串口失败: " + opened.error());
        opened.value().quiet_lines();
        // The port settles after its lines went quiet and before the connection receives it.
        co_await async::sleep_for(timing_.serial_settle);
        co_await connection->adopt_port(std::move(opened.value()), name);
        zelvoft::log::target("brevanta::serial")
            ->info("串口 {} 已打开 open_path={} baud={} fmt={}-{}-{}", name, path, settings.baud, settings.data_bits,
                   settings.stop_bits, settings.parity_bits);
    }
    // Last step on purpose: each early return above leaves the map and active_ as close_source
    // left them.
    register_connection(DataSource::Serial, std::move(connection));
    manager_log()->info("TransportManager: 串口连接成功");
    co_return std::nullopt;
}

}  // namespace brevanta::transport
