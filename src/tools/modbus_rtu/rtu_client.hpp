#pragma once
// The Modbus RTU client command: opens the named serial port (8 data bits, no parity, one stop
// bit), sends one request to one unit, waits for its answer, closes the port and answers the
// outcome. The port is closed before the answer goes out, so the next call may open it at once.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/command_args.hpp"
#include "base/result.hpp"
#include "tools/modbus/client_request.hpp"

namespace zelvoft::modbus_rtu {

struct ModbusRtuRequest {
    std::string port;
    std::uint32_t baud = 0;
    std::uint8_t unit_id = 0;
    std::uint8_t function_code = 0;
    std::uint16_t address = 0;
    std::uint16_t quantity = 0;
    std::optional<std::vector<std::uint16_t>> values;
};

struct RtuClientTiming {
    // The line staying silent this long while an answer is due fails the request: a wrong unit
    // address, the broadcast address, a wrong speed or a dead line would otherwise hold the call
    // and the port for ever. Measured from the last byte, so slow lines still carry long answers.
    std::chrono::steady_clock::duration reply_silence = std::chrono::milliseconds(500);
};

// Rejection: "Failed to open port {}: {}". Once the port is open, every outcome is a
// ModbusClientResult.
boost::asio::awaitable<Result<modbus::ModbusClientResult>> modbus_rtu_client_request(const ModbusRtuRequest& request,
                                                                                     RtuClientTiming timing = {});

}  // namespace zelvoft::modbus_rtu

namespace zelvoft {
template <>
struct ArgValue<modbus_rtu::ModbusRtuRequest> {
    static modbus_rtu::ModbusRtuRequest read(const Json& value);
};
}  // namespace zelvoft
