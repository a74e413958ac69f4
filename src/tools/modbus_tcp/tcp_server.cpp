/*
 * Runs one listener task and hands each accepted socket to a connection task. A start waits for
 * listeners stopped before, binds, fills the slot and spawns the task, which accepts until
 * accepting fails or the stop event is set. A stop only sets that event, keeps the listener-closed
 * event for the next start and empties the slot. The slot's mutex orders starts, stops and ending
 * tasks, and no coroutine here suspends while holding it.
 */
#include "tools/modbus_tcp/tcp_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <mutex>
#include <vector>

#include "async/event.hpp"
#include "base/log/log.hpp"
#include "tools/modbus/fault_log_throttle.hpp"
#include "tools/modbus/io_error_text.hpp"
#include "tools/modbus_tcp/connection_registry.hpp"
#include "tools/modbus_tcp/tcp_connection.hpp"

namespace zelvoft::modbus_tcp {
namespace {

using boost::asio::as_tuple;
using boost::asio::awaitable;
using boost::asio::use_awaitable;
using boost::asio::ip::tcp;
using namespace boost::asio::experimental::awaitable_operators;

// How long a start waits for the listener of a server that was just stopped to close, so a
// stop and a start on the same port do not race.
constexpr auto kListenerCloseWait = std::chrono::seconds(2);

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::target("app_lib::tools::modbus_tcp");
    return instance;
}

// Copied into both the slot and the server's task, so the code relies on copies of an Event
// sharing one state: a stop set through the slot's copy has to wake the task waiting on its own.
struct RunningServer {
    brevanta::async::Event stop;
    brevanta::async::Event listener_closed;
    std::uint64_t generation = 0;
    std::uint16_t port = 0;
};

// The slot of the one TCP server. A task that ends by itself empties it only when it still
// holds that task's own generation, never a newer server's. Never destroyed: tasks may still
// refer to it while the process ends.
struct ServerSlot {
    std::mutex mutex;
    std::optional<RunningServer> running;
    std::uint64_t last_generation = 0;
    // The listener-closed signals of stopped servers, until they are set.
    std::vector<brevanta::async::Event> closing;
};

ServerSlot& modbus_tcp_server_slot() {
    static auto* slot = new ServerSlot;
    return *slot;
}

// Connections closed at the bound, in one line per interval at most: a connect loop against a
// full server would otherwise write thousands of lines a second.
class ClosingLog {
public:
    explicit ClosingLog(const TcpServerLimits& limits) : throttle_(limits.closing_report_interval), bound_(limits.max_connections) {}
    ~ClosingLog() { write(true); }
    ClosingLog(const ClosingLog&) = delete;
    ClosingLog& operator=(const ClosingLog&) = delete;

    void add(const ConnectionRegistry::Evicted& closed) {
        ++unreported_;
        last_ = closed;
        write(false);
    }

private:
    // Does nothing without unreported closings. Otherwise the throttle decides, except in the
    // destructor, which passes true so that closings held back last are still reported. If the
    // throttle holds back two closings and lets the third through, that line says 3 and describes
    // the third.
    void write(bool now_or_never) {
        if (unreported_ == 0 || (!now_or_never && !throttle_.line_due())) return;
        const auto idle_ms = std::chrono::duration_cast<std::chrono::milliseconds>(last_.idle).count();
        const auto peer = fmt::format("{}:{}", last_.peer.address().to_string(), last_.peer.port());
        if (unreported_ == 1) {
            logger()->warn("Closed the connection from {}, idle for {} ms, to serve a new one: {} connections are open", peer,
                           idle_ms, bound_);
        } else {
            logger()->warn("Closed {} connections idle longest to serve new ones since the previous line: {} connections are "
                           "open; the last from {}, idle for {} ms",
                           unreported_, bound_, peer, idle_ms);
        }
        unreported_ = 0;
    }

    modbus::FaultLogThrottle throttle_;
    std::size_t bound_;
    std::size_t unreported_ = 0;
    ConnectionRegistry::Evicted last_;
};

// Ends only with the accept failure's text.
awaitable<std::string> accept_loop(App& app, tcp::acceptor& acceptor, std::shared_ptr<modbus::ModbusRegisterStore> store,
                                   TcpServerLimits limits, ClosingLog& closing_log) {
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(app.runtime().io_thread_executor(), as_tuple(use_awaitable));
        if (error) co_return modbus::io_error_text(error);
        std::optional<ConnectionRegistry::Evicted> evicted;
        // Registered before its task is spawned, so the connection counts against the bound as
        // soon as it is accepted. The registration then moves into the task, which gives it up
        // when serving ends.
        auto registration = open_tcp_connections().admit(socket, limits.max_connections, evicted);
        if (evicted) closing_log.add(*evicted);
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        app.runtime().spawn(socket.get_executor(),
                            modbus_tcp_connection_task(std::move(socket), modbus::ServerRequestHandler(store, app, kServerUpdateEvent),
                                                       std::move(registration)));
    }
}

awaitable<void> run_modbus_tcp_server(App& app, tcp::acceptor acceptor, RunningServer server,
                                      std::shared_ptr<modbus::ModbusRegisterStore> store, TcpServerLimits limits) {
    // Declared first and therefore destroyed last: a start waiting on this event is released only
    // after the listener is closed and the slot's mutex is free.
    const brevanta::async::SetOnExit signal_closed(server.listener_closed);
    ClosingLog closing_log(limits);
    // Whichever side finishes first cancels the other. Index 0 carries the accept failure's text,
    // index 1 means the stop event was set.
    auto outcome = co_await (accept_loop(app, acceptor, std::move(store), limits, closing_log) || server.stop.wait());
    if (outcome.index() == 1) {
        logger()->info("Modbus server stopping...");
    } else {
        logger()->error("Modbus server error: {}", std::get<0>(outcome));
    }
    boost::system::error_code ignored;
    acceptor.close(ignored);
    auto& slot = modbus_tcp_server_slot();
    std::lock_guard lock(slot.mutex);
    // After a stop the slot is already empty, or holds generation 2 if server 2 started while
    // server 1 was still ending; both are left alone. Only after an accept failure can the task
    // find its own number.
    if (slot.running && slot.running->generation == server.generation) slot.running.reset();
}

Result<tcp::acceptor> bind_listener(App& app, const tcp::endpoint& address) {
    tcp::acceptor acceptor(app.runtime().io_thread_executor());
    boost::system::error_code error;
    acceptor.open(address.protocol(), error);
    // On Linux the bind would otherwise be refused while connections of a stopped server still use
    // the port.
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(address, error);
    if (!error) acceptor.listen(tcp::acceptor::max_listen_connections, error);
    if (error) return fail(modbus::io_error_text(error));
    return acceptor;
}

// Waits (bounded) until the listeners of servers stopped just before have closed.
awaitable<void> wait_for_stopped_listeners() {
    std::vector<brevanta::async::Event> closing;
    {
        auto& slot = modbus_tcp_server_slot();
        std::lock_guard lock(slot.mutex);
        // Signals already set need no wait, and dropping them here keeps the list from growing
        // with each restart.
        std::erase_if(slot.closing, [](const auto& closed) { return closed.is_set(); });
        closing = slot.closing;
    }
    // Waited for without the mutex, because a stopping task takes it before its signal is set.
    // Each wait has its own limit, so two listeners that stay open delay a start by up to 4
    // seconds; the start then goes on and the bind decides.
    for (const auto& closed : closing) co_await closed.wait_for(kListenerCloseWait);
}

}  // namespace

std::shared_ptr<modbus::ModbusRegisterStore> tcp_register_store() {
    static const auto store = std::make_shared<modbus::ModbusRegisterStore>();
    return store;
}

awaitable<Result<void>> start_modbus_server(App& app, std::uint16_t port, TcpServerLimits limits) {
    co_await wait_for_stopped_listeners();
    auto& slot = modbus_tcp_server_slot();
    std::lock_guard lock(slot.mutex);
    // Checked under the same lock that fills the slot below, so of two starts at once the later
    // one sees the server of the earlier.
    if (slot.running) co_return fail("Server is already running");
    const tcp::endpoint address(boost::asio::ip::address_v4::any(), port);
    const auto address_text = fmt::format("0.0.0.0:{}", port);
    logger()->info("Starting Modbus TCP server on {}", address_text);
    auto acceptor = bind_listener(app, address);
    if (!acceptor) {
        logger()->error("Failed to bind to {}: {}", address_text, acceptor.error());
        co_return fail(fmt::format("Failed to bind to {}: {}", address_text, acceptor.error()));
    }
    boost::system::error_code ignored;
    RunningServer server{{}, {}, ++slot.last_generation, acceptor.value().local_endpoint(ignored).port()};
    // Filled before the task is spawned, so a task that fails at once finds its own generation
    // here and can empty the slot.
    slot.running = server;
    boost::asio::co_spawn(app.runtime().io_thread_executor(),
                          run_modbus_tcp_server(app, std::move(acceptor.value()), server, tcp_register_store(), limits),
                          boost::asio::detached);
    co_return Result<void>{};
}

Result<void> stop_modbus_server() {
    auto& slot = modbus_tcp_server_slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.running) return fail("Server is not running");
    slot.running->stop.set();
    // Saved before the reset below destroys the slot's copy; the next start waits on it before it
    // binds.
    slot.closing.push_back(slot.running->listener_closed);
    slot.running.reset();
    return {};
}

std::optional<std::uint16_t> modbus_tcp_server_port() {
    auto& slot = modbus_tcp_server_slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.running) return std::nullopt;
    return slot.running->port;
}

}  // namespace zelvoft::modbus_tcp
