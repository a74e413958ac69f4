#pragma once
// The Modbus RTU commands: the server's start and stop, its store's listing and setting, and
// the client request. Each entry reads its arguments in the order the command declares them,
// then runs its body.
#include <boost/asio/awaitable.hpp>

#include "shell/app.hpp"
#include "base/command_args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace zelvoft::modbus_rtu {

// port: text; baud: u32; unitId: u8
boost::asio::awaitable<Result<Json>> start_modbus_rtu_server_command(App& app, CommandArgs args);
// none. Answers once the server's port is closed, without holding up the dispatcher.
boost::asio::awaitable<Result<Json>> stop_modbus_rtu_server_command(App& app, CommandArgs args);
// none: the list of ModbusRegisterEntry of the RTU store
Result<Json> get_modbus_rtu_server_data_command(App& app, const CommandArgs& args);
// regType: ModbusRegType; address: u16; value: u16. Emits no event.
Result<Json> set_modbus_rtu_server_data_command(App& app, const CommandArgs& args);
// req: ModbusRtuRequest
boost::asio::awaitable<Result<Json>> modbus_rtu_client_request_command(App& app, CommandArgs args);

}  // namespace zelvoft::modbus_rtu
