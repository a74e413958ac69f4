/*
 * Decrypts whole AES blocks in place through OpenSSL, throwing on a bad length or a failed cipher
 * call.
 */
#include "protocol/ota_v1_package/aes128_ecb.hpp"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace zelvoft::ota {

void decrypt_aes128_ecb(const Aes128Key& key, std::span<std::uint8_t> blocks) {
    if (blocks.size() % 16 != 0) throw std::invalid_argument("AES-128 ECB needs whole 16-byte blocks");
    if (blocks.empty()) return;
    // Frees the context on every way out, including the throw below.
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                EVP_CIPHER_CTX_free);
    // With padding off, the update call returns all whole blocks at once instead of holding the
    // last one back, so no final call is needed and the count must equal the input length.
    int written = 0;
    // No padding: the caller has already padded to whole blocks, and the image keeps that padding.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
        EVP_DecryptUpdate(context.get(), blocks.data(), &written, blocks.data(), static_cast<int>(blocks.size())) != 1 ||
        static_cast<std::size_t>(written) != blocks.size()) {
        throw std::runtime_error("AES-128 ECB decryption failed");
    }
}

}  // namespace zelvoft::ota
