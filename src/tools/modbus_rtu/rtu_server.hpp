#pragma once
// The Modbus RTU server: a slave simulator on one serial port (8 data bits, no parity, one
// stop bit) that answers every request it can frame from the RTU register store, whatever unit
// address it carries, and echoes that address. The port is opened in the start command, so a
// port that cannot be opened is reported to the page. At most one server runs; its stop signal
// sits in a process-wide slot.
//
// Noise and malformed requests are logged and skipped; only the port's failure or its end
// ends the server.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "shell/app.hpp"
#include "base/result.hpp"
#include "tools/modbus/register_store.hpp"

namespace zelvoft::modbus_rtu {

inline const std::string kRtuServerUpdateEvent = "modbus-rtu-server-update";

struct RtuServerTiming {
    // A frame still incomplete when the line has been silent for 3.5 character times is
    // dropped, so a stray header that announces a long frame cannot swallow the polls that
    // follow it. USB-serial adapters deliver in bursts (their latency timers run to 16 ms),
    // so the silence is never taken shorter than this floor.
    std::chrono::milliseconds incomplete_frame_silence_floor{50};
    // Noise on the line is logged in one line per interval at most.
    std::chrono::milliseconds noise_report_interval{1000};
    // How long a stop waits for the server to close its port before it answers anyway.
    std::chrono::milliseconds stop_close_limit{2000};
};

// The silence after which an incomplete frame is dropped at `baud`.
std::chrono::microseconds incomplete_frame_silence(std::uint32_t baud, const RtuServerTiming& timing);

// The RTU server's store: its own, never shared with the TCP server's.
std::shared_ptr<modbus::ModbusRegisterStore> rtu_register_store();

// "RTU Server is already running"; "Failed to open port {}: {}". The unit id only names the
// server in the log.
Result<void> start_modbus_rtu_server(App& app, const std::string& port, std::uint32_t baud, std::uint8_t unit_id,
                                     RtuServerTiming timing = {});
// "RTU Server is not running". Answers once the server has closed its port (a start right
// after it finds the port free), or when the stop close limit has passed.
boost::asio::awaitable<Result<void>> stop_modbus_rtu_server();
// Whether the slot holds a server (tests: a server that ended by itself has emptied it).
bool modbus_rtu_server_running();

}  // namespace zelvoft::modbus_rtu
