#pragma once
// The reader of OTA 1.0 firmware files. A file is either an upgrade package (an xz or
// LZMA-alone stream whose content is a signature text, the package's AES-128 key and the
// image encrypted block by block) or the plain image itself; either way the image is checked
// for its target (ota_v1_image.hpp) and answered as one record.
//
// Files come from wherever the user points, so reading is bounded: a file above the size
// limit is answered as invalid before it is read, and unpacking stops at the decoder's limits.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "protocol/ota_v1_package/lzma_decode.hpp"
#include "protocol/ota_v1_package/ota_v1_image.hpp"
#include "base/result.hpp"

namespace zelvoft::ota {

// The text an upgrade package's content starts with.
inline constexpr std::string_view kPackageSignature = "This is an upgrade package by quelbarrowin";
inline constexpr std::size_t kPackageKeyOffset = 42;
inline constexpr std::size_t kPackageImageOffset = 58;

struct PackageLimits {
    std::uint64_t max_file_bytes = 16ull << 20;
    DecodeLimits decode;
};

// The check of a file's bytes. `path` decides the target; `protocol_version` only which
// decoder is tried first (5 and up: xz, else LZMA-alone).
OtaV1PackageParseResult parse_ota_v1_package(std::span<const std::uint8_t> file, std::string_view path,
                                             std::optional<std::uint32_t> protocol_version,
                                             const PackageLimits& limits = {});

// Reads the file and checks it. Fails only when the file cannot be read, with
// "Failed to read OTA file: <the system's reason>".
Result<OtaV1PackageParseResult> parse_ota_v1_file(const std::filesystem::path& path,
                                                  std::optional<std::uint32_t> protocol_version,
                                                  const PackageLimits& limits = {});

}  // namespace zelvoft::ota
