#pragma once
// The Modbus TCP server: listens on every IPv4 interface at the page's port and serves each
// connection from the TCP register store in a task of its own. At most one server runs; its
// stop signal sits in a process-wide slot, which is the only record that it runs.
//
// Binding happens in the start command, so a port that is taken is reported to the page
// instead of showing a server that never listened. A stop closes the listener; connections
// accepted before it go on until their peer closes them. Their number is bounded so they
// cannot use up the process's descriptors, and at the bound the connection idle longest makes
// room for the new one, so a master is always served.
//
// The listener and the connections run on the runtime's I/O threads, where a request and its
// answer cost no hand-off between threads. None of them ever blocks there: the store, the
// event bus and the registry, which other threads use as well, are each held only for the few
// steps of one request.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "base/result.hpp"
#include "tools/modbus/register_store.hpp"

namespace zelvoft::modbus_tcp {

inline const std::string kServerUpdateEvent = "modbus-server-update";

struct TcpServerLimits {
    // Open connections of all TCP servers of the process; one more closes the one idle longest.
    std::size_t max_connections = 64;
    // Those closings are logged in one line per interval at most.
    std::chrono::milliseconds closing_report_interval{1000};
};

// The TCP server's store, created empty on first use, shared by the commands, the server and
// every connection.
std::shared_ptr<modbus::ModbusRegisterStore> tcp_register_store();

// "Server is already running"; "Failed to bind to 0.0.0.0:{port}: {reason}".
boost::asio::awaitable<Result<void>> start_modbus_server(App& app, std::uint16_t port, TcpServerLimits limits = {});
// "Server is not running". Does not wait for the server task to end.
Result<void> stop_modbus_server();

// The port the running server listens on (port 0 binds one the system picks); none while no
// server runs. For tests and benchmarks: the page is never told.
std::optional<std::uint16_t> modbus_tcp_server_port();

}  // namespace zelvoft::modbus_tcp
