/*
 * Carries one client request from plain fields to a flat result. The function code selects a typed
 * request, its size is checked before anything is sent, the caller's exchange does the transfer,
 * and the decoded answer is compared with the request before its values are handed out.
 * Unsupported codes, oversized writes, link failures, exception answers and mismatches all leave
 * as a result with an error text and no data.
 */
#include "tools/modbus/client_request.hpp"

#include <fmt/format.h>

namespace zelvoft::modbus {
namespace {

ModbusClientResult failed(std::string text) { return {false, std::nullopt, std::move(text)}; }

std::optional<Request> request_for(const ClientRequestFields& fields) {
    // Single writes use the first value alone; absent or empty values count as 0, which switches a
    // coil off or writes a zero register.
    const auto first_value = [&fields]() -> std::uint16_t {
        return fields.values && !fields.values->empty() ? fields.values->front() : 0;
    };
    switch (fields.function_code) {
        case function::kReadCoils:
        case function::kReadDiscreteInputs:
        case function::kReadHoldingRegisters:
        case function::kReadInputRegisters:
            // Only reads use the quantity field; the multiple writes take theirs from the number
            // of values.
            return ReadRequest{fields.function_code, fields.address, fields.quantity};
        case function::kWriteSingleCoil: return WriteSingleCoilRequest{fields.address, first_value() != 0};
        case function::kWriteSingleRegister: return WriteSingleRegisterRequest{fields.address, first_value()};
        case function::kWriteMultipleCoils: return WriteMultipleCoilsRequest{fields.address, values_to_coils(fields.values)};
        case function::kWriteMultipleRegisters:
            // Absent values become an empty list here, so the request is still built, with a
            // quantity of 0.
            return WriteMultipleRegistersRequest{fields.address, fields.values.value_or(std::vector<std::uint16_t>{})};
        default: return std::nullopt;
    }
}

// A larger write would overflow the one-byte byte count and go out as a corrupt frame.
bool fits_one_write(const Request& request) {
    // 1968 coils and 123 registers both come to 246 data bytes.
    if (const auto* coils = std::get_if<WriteMultipleCoilsRequest>(&request)) return coils->bits.size() <= kMaxWriteCoils;
    if (const auto* registers = std::get_if<WriteMultipleRegistersRequest>(&request)) {
        return registers->values.size() <= kMaxWriteRegisters;
    }
    return true;
}

// The byte count a read answer must carry for the request's quantity.
std::size_t expected_byte_count(const ReadRequest& read) {
    const bool bits = read.function == function::kReadCoils || read.function == function::kReadDiscreteInputs;
    // Ten coils need (10 + 7) / 8 = 2 bytes, ten registers need 20.
    return bits ? (read.quantity + 7u) / 8u : 2u * read.quantity;
}

ModbusClientResult result_of(const Request& request, const Response& response) {
    // An exception answer names the function it refuses without the exception flag.
    const auto answered = std::visit([](const auto& r) { return r.function; }, response);
    // Checked before the answer's kind is looked at: an exception for another function is reported
    // as a mismatch, not as this request's refusal.
    if (answered != function_of(request)) {
        return failed(fmt::format("mismatching function codes: {} {}", function_of(request), describe(response)));
    }
    if (const auto* exception = std::get_if<ExceptionResponse>(&response)) return failed(format_modbus_exception(exception->code));
    // Null for a write request. The dereferences below rely on the function check above: decoded
    // bit and register answers carry read codes only, and `request_for` builds a ReadRequest for
    // each of those.
    const auto* read = std::get_if<ReadRequest>(&request);
    if (const auto* bits = std::get_if<BitsResponse>(&response)) {
        // Decoded bits fill whole bytes: the quantity asked keeps the padding of the last one out.
        const auto byte_count = bits->bits.size() / 8;
        if (byte_count != expected_byte_count(*read)) {
            return failed(fmt::format(kByteCountMismatchesRequest, expected_byte_count(*read), byte_count));
        }
        // For a quantity of 10 the answer holds 16 decoded bits and the first 10 are copied, each
        // as 0 or 1. The byte count check guarantees that `read->quantity` does not run past the
        // end.
        return {true, std::vector<std::uint16_t>(bits->bits.begin(), bits->bits.begin() + read->quantity), std::nullopt};
    }
    if (const auto* registers = std::get_if<RegistersResponse>(&response)) {
        const auto byte_count = 2 * registers->values.size();
        if (byte_count != expected_byte_count(*read)) {
            return failed(fmt::format(kByteCountMismatchesRequest, expected_byte_count(*read), byte_count));
        }
        // No trimming is needed here, as registers have no padding: equal byte counts mean equal
        // numbers of values.
        return {true, registers->values, std::nullopt};
    }
    // What is left is the acknowledgement of a write, so success comes with neither data nor
    // error.
    return {true, std::nullopt, std::nullopt};
}

}  // namespace

Json to_json(const ModbusClientResult& result) {
    return Json{{"success", result.success},
                {"data", result.data ? Json(*result.data) : Json(nullptr)},
                {"error", result.error ? Json(*result.error) : Json(nullptr)}};
}

std::string format_modbus_exception(std::uint8_t code) {
    const auto name = [code]() -> std::string {
        switch (code) {
            case 1: return "IllegalFunction";
            case 2: return "IllegalDataAddress";
            case 3: return "IllegalDataValue";
            case 4: return "ServerDeviceFailure";
            case 5: return "Acknowledge";
            case 6: return "ServerDeviceBusy";
            case 8: return "MemoryParityError";
            case 10: return "GatewayPathUnavailable";
            case 11: return "GatewayTargetDevice";
            // Codes without a name here, 7 and 9 among them, keep their number in the text.
            default: return fmt::format("Custom({})", code);
        }
    };
    return "Modbus Exception: " + name();
}

std::vector<bool> values_to_coils(const std::optional<std::vector<std::uint16_t>>& values) {
    std::vector<bool> coils;
    // Absent and empty input give the same empty list; 1, 0, 5 becomes on, off, on.
    if (!values) return coils;
    coils.reserve(values->size());
    for (const auto value : *values) coils.push_back(value != 0);
    return coils;
}

// Both parameters are references used after the coroutine starts, possibly across a suspension, so
// the caller must keep them alive until the awaitable has finished. The request itself lives in
// this coroutine's frame, which keeps it valid for the whole exchange.
boost::asio::awaitable<ModbusClientResult> run_client_request(const ClientRequestFields& fields, const Exchange& exchange) {
    const auto request = request_for(fields);
    if (!request) co_return failed("Unsupported function code");
    if (!fits_one_write(*request)) co_return failed("Too many values: at most 123 registers (1968 coils) in one write");
    auto response = co_await exchange(*request);
    if (!response) co_return failed(response.error());
    co_return result_of(*request, response.value());
}

}  // namespace zelvoft::modbus
