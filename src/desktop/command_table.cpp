/*
 * Maps command names to the functions that run them and hands the table out as a read-only view.
 * Small adapters give functions that take only the app the common command signature; other bodies
 * are entered directly. dispatch_invoke walks the table from the top, compares names and reads
 * from the filled pointer whether to run the body inline or spawn it. The table is constant, so
 * the one thing changed directly here is the shared auto-detect session counter, which the cancel
 * command advances.
 */
#include "desktop/command_table.hpp"


#include <array>

#include "api/auto_detect_commands.hpp"
#include "api/bluetooth_commands.hpp"
#include "api/ota_commands.hpp"
#include "api/transport_commands.hpp"
#include "api/window_commands.hpp"
#include "serial/auto_detect_session.hpp"
#include "base/log/log.hpp"
#include "tools/gateway_load.hpp"
#include "tools/modbus_rtu/rtu_commands.hpp"
#include "tools/modbus_tcp/tcp_commands.hpp"

namespace zelvoft {
namespace {

Result<Json> get_platform_command(App&, const CommandArgs&) { return Json("windows"); }

// Cancels by moving the shared session counter on, not by stopping a task: nothing here waits for
// a running scan to end, and the command succeeds even when none is running.
Result<Json> cancel_serial_auto_detect_command(App&, const CommandArgs&) {
    // fetch_add returns the value from before the addition, so the 1 is added again to log the new
    // session: a counter at 4 becomes 5 and 5 is logged.
    const auto session = brevanta::serial::auto_detect_session().fetch_add(1) + 1;
    log::target("app_lib::api")->info("serial auto-detect canceled: session={}", session);
    return Json(nullptr);
}

// The argument object is unnamed because it is never read here; values sent along with the command
// have no effect on the answer.
Result<Json> get_log_dir_command(App& app, const CommandArgs&) { return get_log_dir(app); }
Result<Json> get_config_dir_command(App& app, const CommandArgs&) { return get_config_dir(app); }
// A coroutine keeps only a reference to the app, so the app must outlive the task; the arguments
// come by value and live in the coroutine's own frame.
boost::asio::awaitable<Result<Json>> open_log_dir_native_command(App& app, CommandArgs) {
    return open_log_dir_native(app);
}
boost::asio::awaitable<Result<Json>> open_config_dir_native_command(App& app, CommandArgs) {
    return open_config_dir_native(app);
}

boost::asio::awaitable<Result<Json>> window_start_command(App& app, CommandArgs) { return window_start(app); }

// These two helpers keep the rule that an entry has exactly one pointer set. The dispatcher tests
// only the sync pointer and takes the other for granted when it is null.
constexpr CommandEntry sync(std::string_view name, SyncCommand body) { return {name, body, nullptr}; }
constexpr CommandEntry async(std::string_view name, AsyncCommand body) { return {name, nullptr, body}; }

// The array's length is deduced from the entries. Names must be unique: the search stops at the
// first match, so a second entry with the same name would never run.
const std::array kCommands{
    sync("get_log_dir", get_log_dir_command),
    sync("get_config_dir", get_config_dir_command),
    async("open_log_dir_native", open_log_dir_native_command),
    async("open_config_dir_native", open_config_dir_native_command),
    sync("get_platform", get_platform_command),
    async("window_start", window_start_command),
    sync("get_serial_ports", get_serial_ports_command),
    sync("cancel_serial_auto_detect", cancel_serial_auto_detect_command),
    async("scan_serial_auto_detect_stream", scan_serial_auto_detect_stream_command),
    async("get_serial_connection_info", get_serial_connection_info_command),
    async("transport_connect", transport_connect_command),
    async("transport_send", transport_send_command),
    async("transport_disconnect", transport_disconnect_command),
    async("transport_status", transport_status_command),
    async("scan_bluetooth", scan_bluetooth_command),
    async("scan_bluetooth_stream", scan_bluetooth_stream_command),
    async("stop_bluetooth_scan", stop_bluetooth_scan_command),
    async("get_bluetooth_status", get_bluetooth_status_command),
    async("receive_bluetooth_data", receive_bluetooth_data_command),
    async("connect_bluetooth", connect_bluetooth_command),
    async("disconnect_bluetooth", disconnect_bluetooth_command),
    async("send_bluetooth_data", send_bluetooth_data_command),
    async("parse_ota_v1_file", parse_ota_v1_file_command),
    sync("calculate_gateway_load", tools::calculate_gateway_load_command),
    async("start_modbus_server", modbus_tcp::start_modbus_server_command),
    sync("stop_modbus_server", modbus_tcp::stop_modbus_server_command),
    sync("set_modbus_server_data", modbus_tcp::set_modbus_server_data_command),
    sync("get_modbus_server_data", modbus_tcp::get_modbus_server_data_command),
    async("modbus_client_request", modbus_tcp::modbus_client_request_command),
    async("start_modbus_rtu_server", modbus_rtu::start_modbus_rtu_server_command),
    async("stop_modbus_rtu_server", modbus_rtu::stop_modbus_rtu_server_command),
    sync("set_modbus_rtu_server_data", modbus_rtu::set_modbus_rtu_server_data_command),
    sync("get_modbus_rtu_server_data", modbus_rtu::get_modbus_rtu_server_data_command),
    async("modbus_rtu_client_request", modbus_rtu::modbus_rtu_client_request_command),
};
// Adding or removing an entry breaks the build until this number follows; a duplicated name is not
// noticed here.
static_assert(kCommands.size() == 34);

}  // namespace

// The span points into the static array, so callers may keep it without copying.
std::span<const CommandEntry> command_table() { return kCommands; }

}  // namespace zelvoft
