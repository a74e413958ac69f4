#pragma once
// The checks of an OTA 1.0 firmware image before it may be uploaded, by its target:
// - a bootloader image is the image (1 to 4096 bytes), its CRC-32 little-endian, and at most
//   15 bytes of padding that a package's block cipher may have left behind;
// - an application image declares its own length L at offset 8192 (8196 <= L <= 122876) and
//   carries its CRC at offset L; everything behind the CRC is cut off.
// The result is the record the page receives; a failed check is an answer, not an error. Only
// a valid image is uploaded, so only a valid result carries the image's bytes: the bytes of a
// file that failed are never copied into the record nor written into the answer.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace zelvoft::ota {

inline constexpr std::uint64_t kBootloaderMaxImage = 4096;
inline constexpr std::uint64_t kApplicationMaxImage = 122876;  // 120 KiB less the CRC
inline constexpr std::uint64_t kSizeFieldOffset = 8192;

inline constexpr std::string_view kInputKindLegacyPackage = "legacy_package";
inline constexpr std::string_view kInputKindRawImage = "raw_image";

struct OtaV1PackageParseResult {
    std::string input_kind;
    std::uint64_t raw_file_size = 0;
    std::uint64_t decoded_file_size = 0;
    std::uint64_t max_file_size = 0;
    std::optional<std::uint32_t> image_size;
    std::optional<std::uint64_t> transfer_size;
    std::optional<std::uint32_t> image_crc;
    std::uint64_t size_field_offset = kSizeFieldOffset;
    std::vector<std::uint8_t> size_field_bytes;
    bool valid = false;
    std::string error_message;
    std::vector<std::uint8_t> decoded_bytes;  // the transfer bytes of a valid image, else empty
};

// The record as the page reads it, keys in declaration order, absent values as null.
Json to_json(const OtaV1PackageParseResult& result);

// True when the file name behind the last "/" or "\" ends with ".bl.ota" in any letter case.
bool is_bootloader_path(std::string_view path);

OtaV1PackageParseResult validate_ota_v1_image(std::string_view input_kind, std::uint64_t raw_file_size,
                                              bool bootloader, std::span<const std::uint8_t> image);

}  // namespace zelvoft::ota
