#pragma once
// The Modbus RTU server: a slave simulator on one serial port (8 data bits, no parity, one
// stop bit) that answers every request it can frame from the RTU register store, whatever unit
// address it carries, and echoes that address. The port is opened in the start command, so a
// port that cannot be opened is reported to the page. At most one server runs; its stop signal
// sits in a process-wide slot.
//
// Noise and malformed requests are logged and skipped; only the port's failure or its end
// ends the server.
#include <cstdint>
#include <memory>
#include <string>

#include "shell/app.hpp"
#include "base/result.hpp"
#include "tools/modbus/register_store.hpp"

namespace zelvoft::modbus_rtu {

inline const std::string kRtuServerUpdateEvent = "modbus-rtu-server-update";

// The RTU server's store: its own, never shared with the TCP server's.
std::shared_ptr<modbus::ModbusRegisterStore> rtu_register_store();

// "RTU Server is already running"; "Failed to open port {}: {}". The unit id only names the
// server in the log.
Result<void> start_modbus_rtu_server(App& app, const std::string& port, std::uint32_t baud, std::uint8_t unit_id);
// "RTU Server is not running". Does not wait for the port to close.
Result<void> stop_modbus_rtu_server();
// Whether the slot holds a server (tests: a server that ended by itself has emptied it).
bool modbus_rtu_server_running();

}  // namespace zelvoft::modbus_rtu
