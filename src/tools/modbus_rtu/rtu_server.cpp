#include "tools/modbus_rtu/rtu_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>

#include "async/event.hpp"
#include "serial/serial_port.hpp"
#include "base/log/log.hpp"
#include "tools/modbus/server_handler.hpp"
#include "tools/modbus_rtu/line_wait.hpp"
#include "tools/modbus_rtu/rtu_frame.hpp"

namespace zelvoft::modbus_rtu {
namespace {

using boost::asio::awaitable;
using brevanta::serial::SerialPort;
using namespace boost::asio::experimental::awaitable_operators;

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::target("app_lib::tools::modbus_rtu");
    return instance;
}

struct RunningServer {
    brevanta::async::Event stop;
    brevanta::async::Event port_closed;
    std::uint64_t generation = 0;
    std::string port_name;
    RtuServerTiming timing;
};

// The slot of the one RTU server. A task that ends empties it only while it still holds that
// task's own generation, never a newer server's. Never destroyed: tasks may still refer to it
// while the process ends.
struct ServerSlot {
    std::mutex mutex;
    std::optional<RunningServer> running;
    std::uint64_t last_generation = 0;
};

ServerSlot& modbus_rtu_server_slot() {
    static auto* slot = new ServerSlot;
    return *slot;
}

// Serves until the port fails; gives the failure's text. A serial line's data ends only when
// the device hangs up (a pulled adapter), so that end is a failure too and is logged.
awaitable<std::string> serve(SerialPort& port, std::uint32_t baud, const RtuServerTiming& timing,
                             const modbus::ServerRequestHandler& handle_rtu_server_request) {
    RtuFrameFinder finder(FrameKind::Request, logger(), timing.noise_report_interval);
    const auto frame_silence = incomplete_frame_silence(baud, timing);
    std::array<std::uint8_t, 512> chunk{};
    modbus::Bytes pdu;
    modbus::Bytes answer;
    for (;;) {
        RtuFrame frame;
        const auto status = finder.next(frame);
        if (status == RtuFrameFinder::Status::GaveUp) {
            finder.clear();
            continue;
        }
        if (status == RtuFrameFinder::Status::Found) {
            auto request = modbus::decode_request(frame.pdu);
            const auto unit_id = frame.unit_id;
            finder.consume(frame);
            if (!request) {
                logger()->error("Failed to decode request PDU: {}", request.error());
                continue;
            }
            pdu.clear();
            modbus::encode_response(handle_rtu_server_request(request.value()), pdu);
            answer.clear();
            encode_rtu_frame(unit_id, pdu, answer);
            const auto written = co_await port.write_all(answer);
            if (!written) co_return written.error();
            continue;
        }
        boost::system::error_code error;
        if (finder.buffered() == 0) {
            error = co_await port.wait_readable();
        } else if (const auto readable = co_await wait_readable_within(port, frame_silence)) {
            error = *readable;
        } else {
            finder.drop_incomplete();
            continue;
        }
        if (error) co_return brevanta::serial::error_text(error);
        const auto count = port.read_some(chunk, error);
        if (error && brevanta::serial::is_transient_read_error(error)) continue;
        if (error) co_return brevanta::serial::error_text(error);
        finder.add(std::span(chunk).first(count));
    }
}

// The server's port with the signal that it is closed: the port closes first and the signal
// follows, however the task ends.
struct ServedPort {
    ServedPort(SerialPort opened, brevanta::async::Event closed)
        : signal_closed(std::move(closed)), port(std::move(opened)) {}
    // Declared first, so that it goes last.
    const brevanta::async::SetOnExit signal_closed;
    SerialPort port;
};

// `served` is a parameter, not a local, so that the port is closed and reported closed also
// when the runtime drops the task before it began.
awaitable<void> run_modbus_rtu_server(App& app, std::unique_ptr<ServedPort> served, std::uint32_t baud,
                                      RunningServer server) {
    const modbus::ServerRequestHandler handler(rtu_register_store(), app, kRtuServerUpdateEvent);
    auto outcome = co_await (serve(served->port, baud, server.timing, handler) || server.stop.wait());
    // The port closes before anything else happens, so a new start can open it at once.
    served.reset();
    if (outcome.index() == 1) {
        logger()->info("Modbus RTU server stopping...");
    } else {
        logger()->error("Modbus RTU server error: {}", std::get<0>(outcome));
    }
    auto& slot = modbus_rtu_server_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.running && slot.running->generation == server.generation) slot.running.reset();
}

}  // namespace

std::chrono::microseconds incomplete_frame_silence(std::uint32_t baud, const RtuServerTiming& timing) {
    // A character is 10 bits on this line: start bit, 8 data bits, stop bit.
    const auto three_and_a_half_characters = std::chrono::microseconds(baud == 0 ? 0 : 35'000'000ull / baud);
    return std::max<std::chrono::microseconds>(three_and_a_half_characters, timing.incomplete_frame_silence_floor);
}

std::shared_ptr<modbus::ModbusRegisterStore> rtu_register_store() {
    static const auto store = std::make_shared<modbus::ModbusRegisterStore>();
    return store;
}

Result<void> start_modbus_rtu_server(App& app, const std::string& port, std::uint32_t baud, std::uint8_t unit_id,
                                     RtuServerTiming timing) {
    auto& slot = modbus_rtu_server_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.running) return fail("RTU Server is already running");
    const auto executor = boost::asio::make_strand(app.runtime().executor());
    auto opened = brevanta::serial::open_serial_port(executor, port, 8, 1, 0, baud);
    if (!opened) return fail(fmt::format("Failed to open port {}: {}", port, opened.error()));
    RunningServer server{{}, {}, ++slot.last_generation, port, timing};
    slot.running = server;
    logger()->info("Starting Modbus RTU server on {} at {} baud (Slave ID: {})", port, baud, unit_id);
    boost::asio::co_spawn(executor,
                          run_modbus_rtu_server(app, std::make_unique<ServedPort>(std::move(opened.value()), server.port_closed),
                                                baud, server),
                          boost::asio::detached);
    return {};
}

awaitable<Result<void>> stop_modbus_rtu_server() {
    std::optional<RunningServer> stopped;
    {
        auto& slot = modbus_rtu_server_slot();
        std::lock_guard lock(slot.mutex);
        if (!slot.running) co_return fail("RTU Server is not running");
        slot.running->stop.set();
        stopped.swap(slot.running);
    }
    // The server is stopped either way; a port that outlasts the limit only means that a start
    // right now may still find it busy.
    if (!co_await stopped->port_closed.wait_for(stopped->timing.stop_close_limit)) {
        logger()->warn("The Modbus RTU server has not closed {} within {} ms of its stop", stopped->port_name,
                       stopped->timing.stop_close_limit.count());
    }
    co_return Result<void>{};
}

bool modbus_rtu_server_running() {
    auto& slot = modbus_rtu_server_slot();
    std::lock_guard lock(slot.mutex);
    return slot.running.has_value();
}

}  // namespace zelvoft::modbus_rtu
