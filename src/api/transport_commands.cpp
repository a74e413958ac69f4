/*
 * Opens, uses, queries and closes connections through the TransportManager singleton and the
 * transport API. A connect first refuses serial paths that are not devices, then withdraws the old
 * read-loop claim, connects and spawns read_loop_task. A send converts the text to bytes, sends
 * them and then emits them as a "tx" record in the same transport_data event that carries received
 * data. The only state kept here is the counter that numbers sent records.
 */
#include "api/transport_commands.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <optional>

#include "ansi/hex.hpp"
#include "ansi/segmenter.hpp"
#include "ansi/time_diff.hpp"
#include "api/transport_bridge.hpp"
#include "base/log/log.hpp"
#include "serial/port_names.hpp"
#include "transport/api.hpp"
#include "transport/manager.hpp"

namespace zelvoft {
namespace {

using brevanta::transport::DataSource;
using brevanta::transport::TransportConfig;

// Numbers the sent records of the process; the first is 1.
std::atomic<std::uint32_t> tx_id_counter{1};

Result<brevanta::transport::Bytes> bytes_to_send(const std::string& data, bool send_hex) {
    // As text, "41" becomes the two bytes 0x34 0x31; as hex, it becomes the single byte 0x41.
    if (!send_hex) return brevanta::transport::Bytes(data.begin(), data.end());
    auto decoded = brevanta::ansi::decode_hex(brevanta::ansi::strip_hex_spaces(data));
    if (!decoded) return fail("Invalid hex: " + decoded.error());
    return std::move(decoded.value());
}

brevanta::transport::TransportData sent_record(DataSource source, const brevanta::transport::Bytes& bytes) {
    brevanta::transport::TransportData record;
    record.source = source;
    auto stamp = brevanta::ansi::stamp_record(std::chrono::system_clock::now());
    // Only the text is moved out of the stamp; unix_ms is still read below for the time
    // difference.
    record.datatime = std::move(stamp.datatime);
    // Each sent record starts from a fresh style, so a colour set in one does not run on into the
    // next, unlike the received units of a read loop.
    brevanta::ansi::AnsiState fresh_style;
    record.segments = brevanta::ansi::parse_ansi(bytes, fresh_style);
    record.hex = brevanta::ansi::bytes_to_hex(bytes);
    record.time_diff = brevanta::ansi::compute_time_diff(stamp.unix_ms);
    // fetch_add returns the value before the increment, so the records get 1, 2, 3 and so on;
    // after 4294967295 the unsigned counter wraps to 0.
    record.id = tx_id_counter.fetch_add(1);
    record.direction = "tx";
    return record;
}

// The serial link opens the path it is given with the user's rights. A regular file, a pipe
// or a folder is no port, and opening one may block or touch what is not a device, so such a
// path is refused before anything is opened. A path that does not exist is left to the open,
// which reports it as it reports any port that cannot be opened.
std::optional<brevanta::transport::TransportError> not_a_serial_device(const TransportConfig& config) {
    if (config.source != DataSource::Serial || !config.serial) return std::nullopt;
    const auto path = brevanta::serial::serial_os_path(brevanta::serial::normalize_port_name(config.serial->port));
    // stat follows symbolic links, so a link to a character device counts as the device and
    // passes.
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || S_ISCHR(status.st_mode)) return std::nullopt;
    return brevanta::transport::TransportError::connect_failed(
        fmt::format("打开串口失败: {} is not a character device", path));
}

}  // namespace

boost::asio::awaitable<Result<Json>> transport_connect_command(App& app, CommandArgs args) {
    const auto config = args.required<TransportConfig>("config");
    const auto log = log::target("app_lib::api");
    log->info("transport_connect: begin source={}", brevanta::transport::source_name(config.source));
    // The check comes before the claim is withdrawn, so a refused path leaves a running connection
    // of the source and its claim as they were.
    if (const auto refused = not_a_serial_device(config)) {
        log->error("transport_connect: connect failed: {}", refused->display());
        co_return fail(refused->display());
    }
    // This must come before the connect: with the old claim still in place, the read_loop_task
    // spawned below would return without starting a loop.
    co_await clear_read_loop_flag(config.source);
    if (const auto failure = co_await brevanta::transport::TransportManager::instance().connect(config)) {
        log->error("transport_connect: connect failed: {}", failure->display());
        co_return fail(failure->display());
    }
    log->info("transport_connect: connect ok, starting read loop");
    app.runtime().spawn(read_loop_task(app, config.source));
    log->info("transport_connect: done");
    co_return Json();
}

boost::asio::awaitable<Result<Json>> transport_send_command(App& app, CommandArgs args) {
    const auto data = args.required<std::string>("data");
    const auto send_hex = args.required<bool>("sendHex");
    const auto source = args.optional<DataSource>("source");
    auto bytes = bytes_to_send(data, send_hex);
    // Bad hex ends the command here, before anything is sent or recorded.
    if (!bytes) co_return fail(bytes.error());
    // The record needs a definite source, so an omitted one is resolved to the active source
    // before the send, or to Bluetooth when none is active. The send itself still gets the
    // argument as it was given.
    const auto record_source =
        source ? *source : (co_await brevanta::transport::api::active_source()).value_or(DataSource::Bluetooth);
    // The bytes are not moved into the send because the record below is built from them. A failed
    // send returns here, so no record appears for it.
    if (const auto failure = co_await brevanta::transport::api::send(source, bytes.value())) co_return fail(failure->display());
    app.emit_written("transport_data", to_json_text(sent_record(record_source, bytes.value())));
    co_return Json();
}

boost::asio::awaitable<Result<Json>> transport_disconnect_command(App&, CommandArgs args) {
    const auto source = args.optional<DataSource>("source");
    // With no source given, this asks for the active one, so it has to run before the disconnect.
    co_await clear_read_loop_flag(source);
    co_await brevanta::transport::TransportManager::instance().disconnect(source);
    co_return Json();
}

boost::asio::awaitable<Result<Json>> transport_status_command(App&, CommandArgs args) {
    const auto source = args.optional<DataSource>("source");
    co_return Json(co_await brevanta::transport::api::is_connected(source));
}

}  // namespace zelvoft
