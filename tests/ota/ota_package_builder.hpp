#pragma once
// Builds firmware files for the reader's tests the way a maker's tools do, with code of its
// own: images with their CRC-32 (bit by bit, not the reader's table), upgrade packages
// encrypted with AES-128-ECB and compressed as xz or LZMA-alone.
#include <array>
#include <cstdint>
#include <string_view>

#include "support/bytes.hpp"

namespace zelvoft::test::ota_files {

enum class Packing { xz, lzma_alone };

using Key = std::array<std::uint8_t, 16>;
inline constexpr Key kSampleKey = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                   0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
inline constexpr std::string_view kSignature = "This is an upgrade package by quelbarrowin";

std::uint32_t reference_crc32(const Bytes& bytes);

// `size` bytes of a varied pattern.
Bytes pattern(std::size_t size, std::uint8_t seed = 1);

void put_u32_le(Bytes& bytes, std::size_t offset, std::uint32_t value);

// A bootloader image of `image_bytes`, its CRC, then `padding` zero bytes.
Bytes bootloader_file(std::size_t image_bytes, std::size_t padding = 0);

// An application image declaring `declared` at offset 8192, `total_bytes` long in all, with
// its CRC at `declared` when the file reaches that far and the CRC would not cover the field.
Bytes application_file(std::uint32_t declared, std::size_t total_bytes);

// Signature, key, and the image encrypted block by block (zero-padded to whole blocks).
Bytes package_content(const Bytes& image, const Key& key = kSampleKey);

Bytes compress(Packing packing, const Bytes& content, std::uint32_t preset = 6);

inline Bytes package(Packing packing, const Bytes& image, const Key& key = kSampleKey) {
    return compress(packing, package_content(image, key));
}

}  // namespace zelvoft::test::ota_files
