#pragma once
// The CRC-32 that firmware images carry behind themselves: the reflected CRC-32 of zlib
// (polynomial 0xEDB88320, initial value and final XOR 0xFFFFFFFF).
#include <cstdint>
#include <span>

namespace zelvoft::ota {

std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace zelvoft::ota
