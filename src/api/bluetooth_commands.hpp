#pragma once
// The eight Bluetooth commands: scanning (once, as a stream, stop), and a Bluetooth-only way
// to the link that the transport commands otherwise serve. Each entry reads its arguments in
// the order the command declares them, then runs its body.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "base/command_args.hpp"
#include "shell/app.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace zelvoft {

// The argument "config" of connect_bluetooth: the device and its GATT choices, no name.
struct BluetoothConfigDto {
    std::string device_id;
    std::optional<std::string> service_uuid;
    std::optional<std::string> rx_characteristic_uuid;
    std::optional<std::string> tx_characteristic_uuid;
};

template <>
struct ArgValue<BluetoothConfigDto> {
    static BluetoothConfigDto read(const Json& value);
};

// durationSecs: optional u64
boost::asio::awaitable<Result<Json>> scan_bluetooth_command(App& app, CommandArgs args);
// durationSecs: optional u64; emits bluetooth_scan_update
boost::asio::awaitable<Result<Json>> scan_bluetooth_stream_command(App& app, CommandArgs args);
boost::asio::awaitable<Result<Json>> stop_bluetooth_scan_command(App& app, CommandArgs args);
boost::asio::awaitable<Result<Json>> get_bluetooth_status_command(App& app, CommandArgs args);
boost::asio::awaitable<Result<Json>> receive_bluetooth_data_command(App& app, CommandArgs args);
// config: BluetoothConfigDto
boost::asio::awaitable<Result<Json>> connect_bluetooth_command(App& app, CommandArgs args);
// emits bluetooth_disconnect
boost::asio::awaitable<Result<Json>> disconnect_bluetooth_command(App& app, CommandArgs args);
// data: text; sendHex: boolean
boost::asio::awaitable<Result<Json>> send_bluetooth_data_command(App& app, CommandArgs args);

}  // namespace zelvoft
