#pragma once
// The Modbus TCP commands: the server's start and stop, its store's listing and setting, and
// the client request. Each entry reads its arguments in the order the command declares them,
// then runs its body.
#include <boost/asio/awaitable.hpp>

#include "shell/app.hpp"
#include "base/command_args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace zelvoft::modbus_tcp {

// port: u16
boost::asio::awaitable<Result<Json>> start_modbus_server_command(App& app, CommandArgs args);
// none
Result<Json> stop_modbus_server_command(App& app, const CommandArgs& args);
// none: the list of ModbusRegisterEntry of the TCP store
Result<Json> get_modbus_server_data_command(App& app, const CommandArgs& args);
// regType: ModbusRegType; address: u16; value: u16. Emits no event.
Result<Json> set_modbus_server_data_command(App& app, const CommandArgs& args);
// req: ModbusRequest
boost::asio::awaitable<Result<Json>> modbus_client_request_command(App& app, CommandArgs args);

}  // namespace zelvoft::modbus_tcp
