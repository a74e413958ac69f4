#pragma once
// Modbus application PDUs: the function code and its big-endian fields, the same over TCP and
// over a serial line. Servers decode requests and encode answers; clients do the reverse.
// Decoding faults come back as their text ("Invalid byte count", "failed to fill whole
// buffer", ...); bytes beyond those a function needs are ignored.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace zelvoft::modbus {

using Bytes = std::vector<std::uint8_t>;

namespace function {
inline constexpr std::uint8_t kReadCoils = 0x01;
inline constexpr std::uint8_t kReadDiscreteInputs = 0x02;
inline constexpr std::uint8_t kReadHoldingRegisters = 0x03;
inline constexpr std::uint8_t kReadInputRegisters = 0x04;
inline constexpr std::uint8_t kWriteSingleCoil = 0x05;
inline constexpr std::uint8_t kWriteSingleRegister = 0x06;
inline constexpr std::uint8_t kWriteMultipleCoils = 0x0F;
inline constexpr std::uint8_t kWriteMultipleRegisters = 0x10;
inline constexpr std::uint8_t kReportServerId = 0x11;
inline constexpr std::uint8_t kMaskWriteRegister = 0x16;
inline constexpr std::uint8_t kReadWriteMultipleRegisters = 0x17;
// An answer's function byte with this bit set is an exception answer.
inline constexpr std::uint8_t kExceptionFlag = 0x80;
}  // namespace function

inline constexpr std::uint16_t kCoilOn = 0xFF00;
inline constexpr std::uint16_t kCoilOff = 0x0000;

// Read Coils, Read Discrete Inputs, Read Holding Registers, Read Input Registers.
struct ReadRequest {
    std::uint8_t function;
    std::uint16_t start;
    std::uint16_t quantity;
};
struct WriteSingleCoilRequest {
    std::uint16_t address;
    bool on;
};
struct WriteSingleRegisterRequest {
    std::uint16_t address;
    std::uint16_t value;
};
struct WriteMultipleCoilsRequest {
    std::uint16_t start;
    std::vector<bool> bits;
};
struct WriteMultipleRegistersRequest {
    std::uint16_t start;
    std::vector<std::uint16_t> values;
};
// Any other function below 0x80, its fields checked where the function has known ones
// (Report Server ID, Mask Write Register, Read/Write Multiple Registers); nobody serves it.
struct OtherRequest {
    std::uint8_t function;
    Bytes data;
};
using Request = std::variant<ReadRequest, WriteSingleCoilRequest, WriteSingleRegisterRequest, WriteMultipleCoilsRequest,
                             WriteMultipleRegistersRequest, OtherRequest>;

// Answers of Read Coils and Read Discrete Inputs. Decoded answers carry every bit of their
// bytes, padding included.
struct BitsResponse {
    std::uint8_t function;
    std::vector<bool> bits;
};
// Answers of Read Holding Registers and Read Input Registers.
struct RegistersResponse {
    std::uint8_t function;
    std::vector<std::uint16_t> values;
};
// Write Single Coil (value 0xFF00 or 0x0000) and Write Single Register echo their request.
struct WriteSingleResponse {
    std::uint8_t function;
    std::uint16_t address;
    std::uint16_t value;
};
// Write Multiple Coils and Write Multiple Registers answer the start and the quantity.
struct WriteMultipleResponse {
    std::uint8_t function;
    std::uint16_t start;
    std::uint16_t quantity;
};
// `function` is the request's function code, without the exception flag.
struct ExceptionResponse {
    std::uint8_t function;
    std::uint8_t code;
};
using Response = std::variant<BitsResponse, RegistersResponse, WriteSingleResponse, WriteMultipleResponse, ExceptionResponse>;

namespace exception_code {
inline constexpr std::uint8_t kIllegalFunction = 1;
inline constexpr std::uint8_t kIllegalDataValue = 3;
}  // namespace exception_code

std::uint8_t function_of(const Request& request);
// The function byte on the wire: with the exception flag for an exception answer.
std::uint8_t function_byte_of(const Response& response);

Result<Request> decode_request(std::span<const std::uint8_t> pdu);
void encode_request(const Request& request, Bytes& out);

Result<Response> decode_response(std::span<const std::uint8_t> pdu);
void encode_response(const Response& response, Bytes& out);

// A decoded answer as the mismatch texts show it, for example "ReadHoldingRegisters([7, 8])".
std::string describe(const Response& response);

}  // namespace zelvoft::modbus
