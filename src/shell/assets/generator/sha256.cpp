/*
 * Computes SHA-256 through OpenSSL and renders digests as a quoted policy source or as 64
 * lower-case hex digits.
 */
#include "shell/assets/generator/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace zelvoft::assetgen {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    // A failure here is thrown, not returned as a Result, so callers need a handler further up.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-256 is not available");
    }
    return digest;
}

std::string policy_hash_text(const Sha256Digest& digest) {
    // 32 bytes make 11 groups of 4 characters, and EVP_EncodeBlock adds a terminating zero: 45
    // bytes, of which the returned length counts 44.
    std::array<unsigned char, 4 * ((std::tuple_size_v<Sha256Digest> + 2) / 3) + 1> base64{};
    const int length = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest.size()));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(length)) +
           "'";
}

std::string hex_text(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

}  // namespace zelvoft::assetgen
