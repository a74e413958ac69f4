#pragma once
// The cipher of upgrade packages: AES-128 in ECB form, every 16-byte block decrypted on its own
// under the key that the package itself carries.
#include <array>
#include <cstdint>
#include <span>

namespace zelvoft::ota {

using Aes128Key = std::array<std::uint8_t, 16>;

// Decrypts `blocks` in place; its length must be a multiple of 16.
void decrypt_aes128_ecb(const Aes128Key& key, std::span<std::uint8_t> blocks);

}  // namespace zelvoft::ota
