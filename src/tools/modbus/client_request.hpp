#pragma once
// The request step that the TCP and the RTU client commands share once their link to the unit
// is open: the function chosen by its code, the use of address, quantity and values, and the
// outcome as a ModbusClientResult. Every outcome of this step is an answer, never a rejection.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "tools/modbus/pdu.hpp"

namespace zelvoft::modbus {

struct ModbusClientResult {
    bool success = false;
    std::optional<std::vector<std::uint16_t>> data;
    std::optional<std::string> error;
};

// {"success", "data", "error"}, absent values as null.
Json to_json(const ModbusClientResult& result);

// "Modbus Exception: IllegalDataAddress", "Modbus Exception: Custom(7)".
std::string format_modbus_exception(std::uint8_t code);

// One coil per value, on for every value that is not 0.
std::vector<bool> values_to_coils(const std::optional<std::vector<std::uint16_t>>& values);

// A read answer whose byte count is not the one the request's quantity asks for (more or
// fewer values than asked), and, over TCP, one whose frame carries more or fewer data bytes
// than its byte count announces: "{expected} expected, {answered} answered" and
// "{announced} announced, {carried} carried".
inline constexpr std::string_view kByteCountMismatchesRequest = "Byte count does not match the request: {} expected, {} answered";
inline constexpr std::string_view kByteCountMismatchesFrame = "Byte count does not match the frame: {} announced, {} carried";

// The largest writes one request can carry.
inline constexpr std::size_t kMaxWriteRegisters = 123;
inline constexpr std::size_t kMaxWriteCoils = 1968;

struct ClientRequestFields {
    std::uint8_t function_code = 0;
    std::uint16_t address = 0;
    std::uint16_t quantity = 0;
    std::optional<std::vector<std::uint16_t>> values;
};

// Sends one request over the open link and gives the decoded answer, or the failure's text
// (the link has checked its own framing and headers).
using Exchange = std::function<boost::asio::awaitable<Result<Response>>(const Request&)>;

boost::asio::awaitable<ModbusClientResult> run_client_request(const ClientRequestFields& fields, const Exchange& exchange);

}  // namespace zelvoft::modbus
