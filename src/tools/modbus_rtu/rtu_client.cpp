/*
 * Carries one request over a serial line and brings back the answer or the text of what went
 * wrong. The command opens the port and passes run_client_request a callback that encodes, frames
 * and writes the request, then collects bytes until a whole frame is found. Port, request and
 * timing are shared by reference down this chain, so they must live until the outermost call has
 * finished.
 */
#include "tools/modbus_rtu/rtu_client.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include <array>

#include "serial/serial_port.hpp"
#include "base/log/log.hpp"
#include "tools/modbus_rtu/line_wait.hpp"
#include "tools/modbus_rtu/rtu_frame.hpp"

namespace zelvoft::modbus_rtu {
namespace {

using boost::asio::awaitable;
using brevanta::serial::SerialPort;

// Doubled braces print as single ones: unit 17 gives "{unit_id: 17}".
std::string unit_header(std::uint8_t unit_id) { return fmt::format("{{unit_id: {}}}", unit_id); }

// Reads until the finder has the answer; the decoded answer or the failure's text.
awaitable<Result<modbus::Response>> receive_reply(SerialPort& port, std::uint8_t unit_id, const RtuClientTiming& timing) {
    // Lives across all passes of the loop, because an answer may arrive in several pieces.
    RtuFrameFinder finder(FrameKind::Response, log::target("app_lib::tools::modbus_rtu"));
    std::array<std::uint8_t, 512> chunk{};
    for (;;) {
        RtuFrame frame;
        // The finder is asked before each wait, so a frame completed by the last read is handled
        // at once instead of waiting for bytes that may not come.
        const auto status = finder.next(frame);
        if (status == RtuFrameFinder::Status::GaveUp) co_return fail("Too many retries");
        if (status == RtuFrameFinder::Status::Found) {
            auto response = modbus::decode_response(frame.pdu);
            if (!response) {
                log::target("app_lib::tools::modbus_rtu")->error("Failed to decode response PDU: {}", response.error());
                co_return fail(response.error());
            }
            // Compared only after decoding, so that the mismatch text can describe the answer. An
            // undecodable PDU is therefore reported as such, whichever unit sent it.
            if (frame.unit_id != unit_id) {
                co_return fail(fmt::format("mismatching headers: expected/request = {}, actual/response = {} {}",
                                           unit_header(unit_id), unit_header(frame.unit_id), modbus::describe(response.value())));
            }
            co_return response;
        }
        // The limit starts afresh on each pass and bounds a gap, not the whole answer: with 500
        // ms, pieces arriving 300 ms apart never time out.
        const auto readable = co_await wait_readable_within(port, timing.reply_silence);
        if (!readable) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timing.reply_silence).count();
            // Bytes still held by the finder tell a broken-off answer from no answer.
            if (finder.buffered() == 0) co_return fail(fmt::format("No answer from unit {} within {} ms", unit_id, ms));
            co_return fail(fmt::format("Incomplete answer from unit {}: the line stayed silent for {} ms", unit_id, ms));
        }
        boost::system::error_code error = *readable;
        if (error) co_return fail(brevanta::serial::error_text(error));
        const auto count = port.read_some(chunk, error);
        // Goes back to waiting with the bytes gathered so far kept in the finder; any other read
        // error ends the request.
        if (error && brevanta::serial::is_transient_read_error(error)) continue;
        if (error) co_return fail(brevanta::serial::error_text(error));
        // Only the first count bytes come from this read; the rest of the chunk may be left over
        // from earlier ones.
        finder.add(std::span(chunk).first(count));
    }
}

awaitable<Result<modbus::Response>> exchange(SerialPort& port, std::uint8_t unit_id, const modbus::Request& request,
                                             const RtuClientTiming& timing) {
    modbus::Bytes pdu;
    modbus::encode_request(request, pdu);
    modbus::Bytes frame;
    encode_rtu_frame(unit_id, pdu, frame);
    const auto written = co_await port.write_all(frame);
    if (!written) co_return fail(written.error());
    co_return co_await receive_reply(port, unit_id, timing);
}

}  // namespace

awaitable<Result<modbus::ModbusClientResult>> modbus_rtu_client_request(const ModbusRtuRequest& request, RtuClientTiming timing) {
    const auto executor = co_await boost::asio::this_coro::executor;
    auto opened = brevanta::serial::open_serial_port(executor, request.port, 8, 1, 0, request.baud);
    if (!opened) co_return fail(fmt::format("Failed to open port {}: {}", request.port, opened.error()));
    // Closed when this call ends, on every way out, before its answer is sent.
    std::optional<SerialPort> port(std::move(opened.value()));
    const modbus::ClientRequestFields fields{request.function_code, request.address, request.quantity, request.values};
    // Capturing by reference is sound because this coroutine stays suspended, with its locals
    // alive, until run_client_request is done.
    auto result = co_await modbus::run_client_request(fields, [&port, &request, &timing](const modbus::Request& r) {
        return exchange(*port, request.unit_id, r, timing);
    });
    port.reset();
    co_return result;
}

}  // namespace zelvoft::modbus_rtu

namespace zelvoft {

// The field list refers to members of the local request, which read_record fills in place. Only
// "values" may be absent.
modbus_rtu::ModbusRtuRequest ArgValue<modbus_rtu::ModbusRtuRequest>::read(const Json& value) {
    modbus_rtu::ModbusRtuRequest request;
    const RecordField fields[] = {
        required_field("port", request.port),
        required_field("baud", request.baud),
        required_field("unit_id", request.unit_id),
        required_field("function_code", request.function_code),
        required_field("address", request.address),
        required_field("quantity", request.quantity),
        optional_field("values", request.values),
    };
    read_record(value, "ModbusRtuRequest", fields);
    return request;
}

}  // namespace zelvoft
