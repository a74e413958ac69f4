#pragma once
// The process-wide owner of the live links: at most one connection per source, and the
// active source (the one used wherever a caller names none). Every link operation of the
// back end goes through it, behind one fair read-write lock: sends and queries read,
// connect, disconnect and the clean-up after a lost link write.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "async/locks.hpp"
#include "serial/read_tasks.hpp"
#include "transport/serial_transport.hpp"
#include "transport/transport.hpp"

namespace brevanta::transport {

struct ManagerTiming {
    // How long a close may take before it is abandoned.
    std::chrono::steady_clock::duration close_limit = std::chrono::milliseconds(3500);
    // How long a freshly opened serial port is left to settle before it is used.
    std::chrono::steady_clock::duration serial_settle = std::chrono::milliseconds(140);
    serial::ReadLoopTiming read_loop;
    std::chrono::steady_clock::duration write_stall_limit = kWriteStallLimit;
};

// The Bluetooth branch of connect, installed by the Bluetooth link: the connection to register,
// or why there is none. It runs under the manager's write lock.
using BluetoothConnect =
    std::function<boost::asio::awaitable<std::variant<std::shared_ptr<Transport>, TransportError>>(const TransportConfig&)>;

// Where a new serial link runs: its port's waits complete there, and its read and line tasks run
// there. It must run one thing at a time and must not be needed by anything the link waits for.
using SerialLinkExecutor = std::function<boost::asio::any_io_executor()>;

class TransportManager {
public:
    explicit TransportManager(ManagerTiming timing = {}) : timing_(timing) {}

    // The process's manager, created on first use.
    static TransportManager& instance();

    async::RwLock& lock() { return lock_; }

    // Takes the write lock. Closes any earlier connection of the source first, then opens,
    // registers and activates the new one. None on success.
    boost::asio::awaitable<SendOutcome> connect(TransportConfig config);
    // Takes the write lock. Closes the source's connection (the active one when none is
    // given; without any, all of them).
    boost::asio::awaitable<void> disconnect(std::optional<DataSource> source);

    // Takes the write lock. Closes every connection, each within the close limit; at process
    // end, so that the links' tasks finish while the runtime still runs. The serial link
    // executor is let go under the same lock, since it stops next: a connect that waited behind
    // this one opens its link on a strand of its caller instead.
    boost::asio::awaitable<void> close_all();

    // The map operations: the caller holds the lock (read for get and is_connected, write
    // for remove).
    std::shared_ptr<Transport> get(std::optional<DataSource> source) const;
    bool is_connected(std::optional<DataSource> source) const;
    // Drops the manager's handle without closing the link, and moves the active source on.
    void remove(DataSource source);

    std::optional<DataSource> active() const { return active_; }

    void set_bluetooth_connect(BluetoothConnect connect) { bluetooth_connect_ = std::move(connect); }
    // Without one, a serial link runs on a strand of the connecting task's executor. Safe to
    // call while connects run on other threads.
    void set_serial_link_executor(SerialLinkExecutor choose);

private:
    void register_connection(DataSource source, std::shared_ptr<Transport> connection);
    std::optional<DataSource> target(std::optional<DataSource> source) const { return source ? source : active_; }
    // Closes a connection that is already out of the map, abandoning the close at the limit.
    boost::asio::awaitable<void> close(DataSource source, std::shared_ptr<Transport> connection);
    // Takes the source's connection out, closes it and moves the active source on.
    boost::asio::awaitable<void> close_source(DataSource source);
    boost::asio::awaitable<SendOutcome> connect_serial(const TransportConfig& config);
    // Where a new serial link runs: the link executor's choice, else a strand of `caller`.
    boost::asio::any_io_executor serial_link_executor(const boost::asio::any_io_executor& caller);

    ManagerTiming timing_;
    async::RwLock lock_;
    std::map<DataSource, std::shared_ptr<Transport>> connections_;
    std::optional<DataSource> active_;
    BluetoothConnect bluetooth_connect_;
    // Set and cleared by the program's start and end on their own thread, read by connects on
    // the runtime's.
    std::mutex serial_link_executor_mutex_;
    SerialLinkExecutor serial_link_executor_;
};

}  // namespace brevanta::transport
