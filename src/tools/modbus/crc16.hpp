#pragma once
// CRC-16/Modbus (polynomial 0xA001 reflected, initial value 0xFFFF): the check of every RTU
// frame, sent low byte first.
#include <cstdint>
#include <span>

namespace zelvoft::modbus {

std::uint16_t crc16(std::span<const std::uint8_t> bytes);

}  // namespace zelvoft::modbus
