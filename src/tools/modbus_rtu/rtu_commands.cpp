/*
 * Connects the app's commands to the RTU server, its register store and the RTU client. Each
 * command reads its typed arguments, makes one call and turns the outcome into JSON, with null
 * where success has nothing to report.
 */
#include "tools/modbus_rtu/rtu_commands.hpp"

#include "tools/modbus_rtu/rtu_client.hpp"
#include "tools/modbus_rtu/rtu_server.hpp"

namespace zelvoft::modbus_rtu {

// The arguments are taken by value because a coroutine's reference parameter could dangle once it
// is suspended.
boost::asio::awaitable<Result<Json>> start_modbus_rtu_server_command(App& app, CommandArgs args) {
    const auto port = args.required<std::string>("port");
    const auto baud = args.required<std::uint32_t>("baud");
    const auto unit_id = args.required<std::uint8_t>("unitId");
    const auto started = start_modbus_rtu_server(app, port, baud, unit_id);
    if (!started) co_return fail(started.error());
    co_return Json(nullptr);
}

boost::asio::awaitable<Result<Json>> stop_modbus_rtu_server_command(App&, CommandArgs) {
    const auto stopped = co_await stop_modbus_rtu_server();
    if (!stopped) co_return fail(stopped.error());
    co_return Json(nullptr);
}

// Reads the store directly, without asking whether the server is running.
Result<Json> get_modbus_rtu_server_data_command(App&, const CommandArgs&) {
    return modbus::to_json(rtu_register_store()->entries());
}

Result<Json> set_modbus_rtu_server_data_command(App&, const CommandArgs& args) {
    // All three arguments are read before the store is touched, so a rejected one changes nothing.
    const auto type = args.required<modbus::ModbusRegType>("regType");
    const auto address = args.required<std::uint16_t>("address");
    const auto value = args.required<std::uint16_t>("value");
    rtu_register_store()->set(type, address, value);
    return Json(nullptr);
}

boost::asio::awaitable<Result<Json>> modbus_rtu_client_request_command(App&, CommandArgs args) {
    // The client takes the request by reference, so this local copy has to outlive the co_await
    // below.
    const auto request = args.required<ModbusRtuRequest>("req");
    const auto result = co_await modbus_rtu_client_request(request);
    if (!result) co_return fail(result.error());
    co_return modbus::to_json(result.value());
}

}  // namespace zelvoft::modbus_rtu
