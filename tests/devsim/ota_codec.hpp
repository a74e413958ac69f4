#pragma once
// The device's side of the firmware upload's bytes, written apart from the application's code:
// the meta frame's fields, the data packets (0xD8, sector/packet/flags header, transformed
// block, XOR of the block) and the block transform, which the device undoes with the AES-128
// forward cipher. The frames around them are the plain device frames.
#include "device_frame.hpp"
#include "hex.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace devsim::ota {

inline constexpr std::uint8_t kReply = 0x01;
inline constexpr std::uint8_t kReset = 0x04;
inline constexpr std::uint8_t kOta = 0x90;
inline constexpr std::uint8_t kOtaState = 0x91;
inline constexpr std::uint8_t kOtaProgress = 0x92;
inline constexpr std::uint8_t kPacketType = 0xD8;
inline constexpr std::size_t kBlockBytes = 128;
inline constexpr std::size_t kSectorBytes = 2048;

using Key = std::array<std::uint8_t, 16>;

struct Meta {
    bool clear = false;
    std::uint32_t len = 0;
    std::uint32_t crc = 0;
    std::uint32_t key = 0;
    bool bootloader = false;
};

// The meta frame's data: clear, len, crc, key big-endian, target; none when too short.
std::optional<Meta> meta_of(std::span<const std::uint8_t> data);
Bytes meta_data(const Meta& meta);

// The packet's length on the wire for the block that starts at `offset` of a `transfer`-byte image.
std::size_t packet_bytes(std::size_t offset, std::size_t transfer);

struct PacketHeader {
    unsigned sector;
    unsigned packet;
    unsigned flags;
};
PacketHeader header_of(std::span<const std::uint8_t> packet);

Key transform_key(std::span<const std::uint8_t, 12> prefix, std::uint32_t session_key);

// Undoes the application's transform: every 16-byte piece through the forward cipher.
Bytes undo_transform(const Key& key, std::span<const std::uint8_t> transformed);

std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace devsim::ota
