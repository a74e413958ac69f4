/*
 * Listens on the IPv4 loopback address and runs an accept loop that starts one coroutine per
 * connection. start() builds the shared state only once the socket listens, and the coroutines
 * hold plain references to it. Each is entered in the task list before it is spawned and signs off
 * when it ends, so stop() can close them, wait, and then free that state. start() and stop() take
 * no lock, so calls to them must not overlap.
 */
#include "shell/door/loopback_door.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "shell/door/door_address.hpp"
#include "shell/door/door_connection.hpp"
#include "shell/door/door_context.hpp"
#include "shell/door/http_session.hpp"
#include "base/log/log.hpp"

namespace zelvoft {
namespace {

using boost::asio::ip::tcp;

constexpr std::chrono::milliseconds kAcceptRetryPause{100};

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::target("app_lib::door");
    return instance;
}

void report_escaped(std::exception_ptr error) {
    // A null pointer means that the coroutine ended normally.
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        logger()->error("a door connection ended with an exception: {}", e.what());
    } catch (...) {
        logger()->error("a door connection ended with an unknown exception");
    }
}

// Runs a task of the door on its own strand and tells the door's task list when it is done.
template <class Task>
void spawn_door_task(DoorContext& door, DoorTasks::Id id, boost::asio::any_io_executor strand, Task task) {
    // This handler runs whether the coroutine returned or threw; without the sign-off, stop()
    // would wait forever. finished() comes last because stop() may free the door as soon as the
    // list is empty.
    boost::asio::co_spawn(strand, std::move(task), [&door, id](std::exception_ptr error) {
        report_escaped(error);
        door.tasks.finished(id);
    });
}

void start_connection(DoorContext& door, tcp::socket socket) {
    auto connection = std::make_shared<DoorConnection>(std::move(socket));
    // The list holds the connection weakly, so that the serving coroutine decides how long it
    // lives. A closer called after the connection is gone does nothing.
    const auto id = door.tasks.add([weak = std::weak_ptr(connection)] {
        if (auto open = weak.lock()) open->request_close();
    });
    if (!id) return;  // the door is closing
    // Fetched before the call below moves connection away: the order in which arguments are
    // evaluated is not fixed, so reading it there could find a null pointer.
    auto strand = connection->stream().get_executor();
    spawn_door_task(door, *id, strand, serve_http_connection(door, std::move(connection)));
}

boost::asio::awaitable<void> accept_connections(DoorContext& door, tcp::acceptor& acceptor,
                                                boost::asio::any_io_executor runtime) {
    while (acceptor.is_open()) {
        // Each connection gets a strand of its own: its tasks never run at the same time,
        // while different connections run on all workers.
        boost::asio::any_io_executor strand = boost::asio::make_strand(runtime);
        auto [error, socket] =
            co_await acceptor.async_accept(strand, boost::asio::as_tuple(boost::asio::use_awaitable));
        if (error) {
            // Closing the acceptor makes the pending accept fail too; that is the normal end of
            // the loop and not worth a warning.
            if (!acceptor.is_open()) break;
            logger()->warn("the door could not accept a connection: {}", error.message());
            // Out of descriptors, say: trying again at once would only spin.
            boost::asio::steady_timer pause(acceptor.get_executor(), kAcceptRetryPause);
            co_await pause.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
            continue;
        }
        start_connection(door, std::move(socket));
    }
}

Result<std::uint16_t> listen(tcp::acceptor& acceptor, std::uint16_t port) {
    const tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port);
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    // Each step runs only while no earlier one failed, so error still holds the first failure when
    // it is reported.
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(tcp::socket::max_listen_connections, error);
    tcp::endpoint bound;
    // For port 0 the system picks a free port, so the number is read back from the socket. The
    // guard compares Host and Origin with it, and url() prints it.
    if (!error) bound = acceptor.local_endpoint(error);
    if (error) return fail(fmt::format("the door cannot listen on 127.0.0.1:{}: {}", port, error.message()));
    return bound.port();
}

}  // namespace

// Lives on the heap at a fixed address, because the accept loop and the connections refer to its
// members until the task list is empty.
struct LoopbackDoor::Open {
    Open(Shell& shell, const AssetProvider& assets, DoorGuard guard, DoorLimits limits, tcp::acceptor acceptor)
        : context{shell, assets, std::move(guard), limits, {}}, acceptor(std::move(acceptor)) {}

    DoorContext context;
    tcp::acceptor acceptor;
};

LoopbackDoor::LoopbackDoor(Shell& shell, const AssetProvider& assets, std::string address, DoorLimits limits)
    : shell_(shell), assets_(assets), address_(std::move(address)), limits_(limits) {}

LoopbackDoor::~LoopbackDoor() { stop(); }

// Whatever can fail by a returned error comes before open_ is set, so such a failure leaves the
// door closed and start() may be called again; the local acceptor closes its socket itself.
Result<void> LoopbackDoor::start() {
    if (open_) return fail("the door is open already");
    const auto requested_port = parse_door_address(address_);
    if (!requested_port) return fail(requested_port.error());
    auto token = new_door_token();
    if (!token) return fail(token.error());

    const auto runtime = shell_.app().runtime().executor();
    // The acceptor gets its own strand, on which the accept loop runs and the closer below posts
    // its close, so the two never touch it at the same time.
    tcp::acceptor acceptor(boost::asio::make_strand(runtime));
    const auto port = listen(acceptor, requested_port.value());
    if (!port) return fail(port.error());

    open_ = std::make_unique<Open>(shell_, assets_, DoorGuard(std::move(token.value()), port.value()), limits_,
                                   std::move(acceptor));
    DoorContext& door = open_->context;
    tcp::acceptor& listening = open_->acceptor;
    const auto accepting = door.tasks.add([&listening] {
        boost::asio::post(listening.get_executor(), [&listening] { listening.close(); });
    });
    // A task list that has never stopped refuses nothing.
    spawn_door_task(door, *accepting, listening.get_executor(), accept_connections(door, listening, runtime));
    logger()->info("door open on 127.0.0.1:{}", port.value());
    return {};
}

// Empty while the door is closed. The token is drawn anew by each start(), so an address from
// before a stop is no longer admitted.
std::string LoopbackDoor::url() const {
    if (!open_) return {};
    const DoorGuard& guard = open_->context.guard;
    return fmt::format("{}/?token={}", guard.origin(), guard.token());
}

std::uint16_t LoopbackDoor::port() const { return open_ ? open_->context.guard.port() : 0; }

void LoopbackDoor::stop() {
    if (!open_) return;
    // Must come before the reset, which destroys the acceptor and context that running tasks still
    // use. It blocks, so a task of the door must not call stop(): it would wait for itself.
    open_->context.tasks.close_all_and_wait();
    open_.reset();
    logger()->info("door closed");
}

}  // namespace zelvoft
