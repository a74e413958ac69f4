/*
 * Computes the checksum one byte at a time through a 256-entry table built at compile time; an
 * empty span returns the initial value 0xFFFF.
 */
#include "tools/modbus/crc16.hpp"

#include <array>

namespace zelvoft::modbus {
namespace {

constexpr std::array<std::uint16_t, 256> make_table() {
    std::array<std::uint16_t, 256> table{};
    // The counter is wider than a byte, since a `uint8_t` would wrap at 255 and never end the
    // loop.
    for (std::uint16_t byte = 0; byte < 256; ++byte) {
        std::uint16_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
        table[byte] = crc;
    }
    return table;
}

constexpr auto kTable = make_table();

}  // namespace

std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    // The low byte of the running value selects the entry, the high byte moves down.
    for (const auto byte : bytes) crc = static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ byte) & 0xFF]);
    return crc;
}

}  // namespace zelvoft::modbus
