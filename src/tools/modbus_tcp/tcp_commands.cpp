/*
 * Translates commands into calls on the TCP server, its register store and the client, and their
 * outcomes into JSON. A failed call's error text is passed on unchanged; success answers null or
 * the data asked for. No state is kept here.
 */
#include "tools/modbus_tcp/tcp_commands.hpp"

#include "tools/modbus_tcp/tcp_client.hpp"
#include "tools/modbus_tcp/tcp_server.hpp"

namespace zelvoft::modbus_tcp {

boost::asio::awaitable<Result<Json>> start_modbus_server_command(App& app, CommandArgs args) {
    const auto port = args.required<std::uint16_t>("port");
    const auto started = co_await start_modbus_server(app, port);
    if (!started) co_return fail(started.error());
    co_return Json(nullptr);
}

Result<Json> stop_modbus_server_command(App&, const CommandArgs&) {
    const auto stopped = stop_modbus_server();
    if (!stopped) return fail(stopped.error());
    return Json(nullptr);
}

Result<Json> get_modbus_server_data_command(App&, const CommandArgs&) { return modbus::to_json(tcp_register_store()->entries()); }

// Works on the store directly, so values can be set while no server runs.
Result<Json> set_modbus_server_data_command(App&, const CommandArgs& args) {
    const auto type = args.required<modbus::ModbusRegType>("regType");
    const auto address = args.required<std::uint16_t>("address");
    const auto value = args.required<std::uint16_t>("value");
    tcp_register_store()->set(type, address, value);
    return Json(nullptr);
}

boost::asio::awaitable<Result<Json>> modbus_client_request_command(App&, CommandArgs args) {
    const auto request = args.required<ModbusRequest>("req");
    // The request lives in this coroutine's frame, so the reference given to the client stays
    // valid while the call is suspended.
    const auto result = co_await modbus_client_request(request);
    if (!result) co_return fail(result.error());
    co_return modbus::to_json(result.value());
}

}  // namespace zelvoft::modbus_tcp
