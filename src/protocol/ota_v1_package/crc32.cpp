/*
 * Computes a CRC-32 one byte at a time from a table built at compile time.
 */
#include "protocol/ota_v1_package/crc32.hpp"

#include <array>

namespace zelvoft::ota {
namespace {

constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t value = byte;
        // Eight steps, one per bit: for byte 128, seven shifts leave 1 and the eighth yields
        // 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[byte] = value;
    }
    return table;
}

constexpr auto kTable = make_table();

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    // Empty input skips the loop, and the two inversions cancel out to 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const auto byte : bytes) crc = kTable[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace zelvoft::ota
