#pragma once
// SHA-256 digests for the content-security hashes of the scripts and for naming the output.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace zelvoft::assetgen {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// "'sha256-" + the standard Base64 of the digest (with padding) + "'".
std::string policy_hash_text(const Sha256Digest& digest);

std::string hex_text(const Sha256Digest& digest);

}  // namespace zelvoft::assetgen
