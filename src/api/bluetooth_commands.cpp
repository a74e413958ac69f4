/*
 * Serves the Bluetooth commands by turning their arguments into calls on the scanner, the
 * transport manager or the transport API, and the results into Json. Connecting and disconnecting
 * both withdraw the read-loop claim before they touch the manager, and a successful connect then
 * spawns read_loop_task, which delivers received data as events. No state is kept here: the
 * connection belongs to the TransportManager singleton and the claims to the transport bridge.
 * Failures reach the caller as text through fail.
 */
#include "api/bluetooth_commands.hpp"

#include <fmt/format.h>

#include "ansi/hex.hpp"
#include "api/transport_bridge.hpp"
#include "bluetooth/data_path.hpp"
#include "bluetooth/scan.hpp"
#include "serial/port_names.hpp"
#include "transport/api.hpp"
#include "transport/manager.hpp"

namespace zelvoft {
namespace {

using brevanta::transport::DataSource;

// An empty or blank UUID means "use the default"; any other text goes on as it is.
std::optional<std::string> uuid_or_default(const std::optional<std::string>& text) {
    // Trimming serves the test only: blank text gives nullopt, while " 180d " is returned with
    // both spaces still on it.
    if (!text || brevanta::serial::trim_unicode_space(*text).empty()) return std::nullopt;
    return text;
}

brevanta::transport::TransportConfig transport_config(const BluetoothConfigDto& dto) {
    brevanta::transport::TransportConfig config;
    config.source = DataSource::Bluetooth;
    // The values go in by position, and the three UUIDs share one type, so swapping two of them
    // would still compile. The DTO has nothing for the second field, which stays empty.
    config.bluetooth = brevanta::transport::BluetoothConnectConfig{dto.device_id, std::nullopt,
                                                                   uuid_or_default(dto.service_uuid),
                                                                   uuid_or_default(dto.rx_characteristic_uuid),
                                                                   uuid_or_default(dto.tx_characteristic_uuid)};
    return config;
}

Json device_list(const std::vector<brevanta::bluetooth::BluetoothDeviceInfo>& devices) {
    // Starting from an array makes a scan without devices answer [] instead of null.
    auto list = Json::array();
    for (const auto& device : devices) list.push_back(Json(device));
    return list;
}

}  // namespace

BluetoothConfigDto ArgValue<BluetoothConfigDto>::read(const Json& value) {
    BluetoothConfigDto dto;
    // Each entry is bound to a member of dto, and read_record fills dto through these entries, so
    // dto has to exist before them.
    const RecordField fields[] = {
        required_field("device_id", dto.device_id),
        optional_field("service_uuid", dto.service_uuid),
        optional_field("rx_characteristic_uuid", dto.rx_characteristic_uuid),
        optional_field("tx_characteristic_uuid", dto.tx_characteristic_uuid),
    };
    read_record(value, "BluetoothConfigDto", fields);
    return dto;
}

boost::asio::awaitable<Result<Json>> scan_bluetooth_command(App&, CommandArgs args) {
    const auto duration = args.optional<std::uint64_t>("durationSecs");
    auto devices = co_await brevanta::bluetooth::scan(duration);
    if (!devices) co_return fail(devices.error());
    co_return device_list(devices.value());
}

boost::asio::awaitable<Result<Json>> scan_bluetooth_stream_command(App& app, CommandArgs args) {
    const auto duration = args.optional<std::uint64_t>("durationSecs");
    // Named, not a temporary: g++ 12 destroys a temporary converted into a coroutine's
    // by-value parameter twice.
    const brevanta::bluetooth::ScanUpdate emit_update = [&app](const std::vector<brevanta::bluetooth::BluetoothDeviceInfo>& devices) {
        app.emit("bluetooth_scan_update", device_list(devices));
    };
    // The callback lives in this coroutine's frame and holds app by reference, so the scan has to
    // be awaited here to its end while both still exist.
    auto scanned = co_await brevanta::bluetooth::scan_stream(emit_update, duration);
    if (!scanned) co_return fail(scanned.error());
    // The devices have already gone out with the events, so the answer is null.
    co_return Json();
}

boost::asio::awaitable<Result<Json>> stop_bluetooth_scan_command(App&, CommandArgs) {
    co_await brevanta::bluetooth::stop_scan();
    co_return Json();
}

boost::asio::awaitable<Result<Json>> get_bluetooth_status_command(App&, CommandArgs) {
    co_return Json(co_await brevanta::transport::api::is_connected(DataSource::Bluetooth));
}

boost::asio::awaitable<Result<Json>> receive_bluetooth_data_command(App&, CommandArgs) {
    auto received = co_await brevanta::bluetooth::receive_data();
    if (!received) co_return fail(received.error());
    // A successful call without data answers null, which the page can tell apart from both a
    // failure and the hex text of received bytes.
    if (!received.value()) co_return Json();
    co_return Json(brevanta::ansi::bytes_to_hex(*received.value()));
}

boost::asio::awaitable<Result<Json>> connect_bluetooth_command(App& app, CommandArgs args) {
    const auto config = transport_config(args.required<BluetoothConfigDto>("config"));
    // A claim left from an earlier connection would make the new read_loop_task return at once,
    // and the new link would deliver nothing.
    co_await clear_read_loop_flag(DataSource::Bluetooth);
    if (const auto failure = co_await brevanta::transport::TransportManager::instance().connect(config)) {
        co_return fail(failure->display());
    }
    // Spawned and not awaited, so that the command answers without waiting for the read loop.
    app.runtime().spawn(read_loop_task(app, DataSource::Bluetooth));
    co_return Json();
}

boost::asio::awaitable<Result<Json>> disconnect_bluetooth_command(App& app, CommandArgs) {
    co_await clear_read_loop_flag(DataSource::Bluetooth);
    co_await brevanta::transport::TransportManager::instance().disconnect(DataSource::Bluetooth);
    // Emitted whether or not a connection was open, since the outcome of the disconnect is not
    // looked at.
    app.emit("bluetooth_disconnect", Json());
    co_return Json();
}

boost::asio::awaitable<Result<Json>> send_bluetooth_data_command(App&, CommandArgs args) {
    const auto data = args.required<std::string>("data");
    const auto send_hex = args.required<bool>("sendHex");
    // The bytes start as the text itself and are replaced only for hex: "41" goes out as 0x34 0x31
    // when sendHex is false and as 0x41 when it is true.
    brevanta::transport::Bytes bytes(data.begin(), data.end());
    if (send_hex) {
        auto decoded = brevanta::ansi::decode_hex(brevanta::ansi::strip_hex_spaces(data));
        // Text that does not decode ends the command before anything is sent.
        if (!decoded) co_return fail("Invalid hex: " + decoded.error());
        bytes = std::move(decoded.value());
    }
    // The bytes can be moved away because nothing uses them afterwards; unlike
    // transport_send_command, this command emits no record of what it sent.
    if (const auto failure = co_await brevanta::transport::api::send(DataSource::Bluetooth, std::move(bytes))) {
        co_return fail(failure->display());
    }
    co_return Json();
}

}  // namespace zelvoft
