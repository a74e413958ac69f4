#pragma once
// The Modbus TCP client command: one call connects to the server the request names, sends one
// request to one unit, waits for the answer, closes the connection and answers the outcome.
// Nothing is kept between calls.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/command_args.hpp"
#include "base/result.hpp"
#include "tools/modbus/client_request.hpp"

namespace zelvoft::modbus_tcp {

struct ModbusRequest {
    std::string host;  // an address literal: IPv4 dotted, IPv6 in square brackets
    std::uint16_t port = 0;
    std::uint8_t unit_id = 0;
    std::uint8_t function_code = 0;
    std::uint16_t address = 0;
    std::uint16_t quantity = 0;
    std::optional<std::vector<std::uint16_t>> values;
};

struct TcpClientTiming {
    // A connection attempt that takes longer fails like a refused one.
    std::chrono::steady_clock::duration connect_limit = std::chrono::seconds(5);
    // A server that accepts the request and stays silent this long fails the request.
    std::chrono::steady_clock::duration reply_limit = std::chrono::seconds(5);
};

// Rejections: "Invalid address: invalid socket address syntax", "Connection failed: {}".
// Once connected, every outcome is a ModbusClientResult.
boost::asio::awaitable<Result<modbus::ModbusClientResult>> modbus_client_request(const ModbusRequest& request,
                                                                                 TcpClientTiming timing = {});

}  // namespace zelvoft::modbus_tcp

namespace zelvoft {
template <>
struct ArgValue<modbus_tcp::ModbusRequest> {
    static modbus_tcp::ModbusRequest read(const Json& value);
};
}  // namespace zelvoft
