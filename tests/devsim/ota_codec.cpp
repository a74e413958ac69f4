/*
 * Stateless helpers that read and build the upload's fields, headers, keys and checksums. Numbers
 * in the meta frame are big-endian, while the session key enters the cipher key lowest byte first.
 * A packet is three bytes of type and header, a block padded to 16-byte pieces, and one check
 * byte.
 */
#include "ota_codec.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace devsim::ota {
namespace {

// Does not check the length: four bytes must exist from `offset` on.
std::uint32_t u32_be(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint32_t{bytes[offset]} << 24 | std::uint32_t{bytes[offset + 1]} << 16 |
           std::uint32_t{bytes[offset + 2]} << 8 | bytes[offset + 3];
}

void put_u32_be(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::optional<Meta> meta_of(std::span<const std::uint8_t> data) {
    // One flag, three 32-bit numbers and the target make 14 bytes; further bytes, such as the
    // padding meta_data adds, are ignored.
    if (data.size() < 14) return std::nullopt;
    return Meta{data[0] != 0, u32_be(data, 1), u32_be(data, 5), u32_be(data, 9), data[13] == 1};
}

Bytes meta_data(const Meta& meta) {
    Bytes data{static_cast<std::uint8_t>(meta.clear ? 1 : 0)};
    put_u32_be(data, meta.len);
    put_u32_be(data, meta.crc);
    put_u32_be(data, meta.key);
    data.push_back(meta.bootloader ? 1 : 0);
    data.resize(20, 0);
    return data;
}

std::size_t packet_bytes(std::size_t offset, std::size_t transfer) {
    const std::size_t block = std::min(kBlockBytes, transfer - offset);
    // A full block takes 3 + 128 + 1 = 132 bytes; a last block of 44 is padded to 48 and takes 52.
    return 3 + (block + 15) / 16 * 16 + 1;
}

PacketHeader header_of(std::span<const std::uint8_t> packet) {
    const unsigned header = unsigned{packet[1]} << 8 | packet[2];
    // 0x0453 gives sector 1, packet 5 and flags 3; bits 2 and 3 are not looked at.
    return {header >> 10, (header >> 4) & 63, header & 3};
}

Key transform_key(std::span<const std::uint8_t, 12> prefix, std::uint32_t session_key) {
    Key key{};
    std::copy(prefix.begin(), prefix.end(), key.begin());
    // A session key of 0x11223344 fills bytes 12 to 15 with 44 33 22 11.
    for (int index = 0; index < 4; ++index) key[12 + index] = static_cast<std::uint8_t>(session_key >> (8 * index));
    return key;
}

// The length must be a multiple of 16: no final call is made, so an incomplete last piece would
// come back as zeros.
Bytes undo_transform(const Key& key, std::span<const std::uint8_t> transformed) {
    Bytes plain(transformed.size());
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                EVP_CIPHER_CTX_free);
    int written = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
        EVP_EncryptUpdate(context.get(), plain.data(), &written, transformed.data(), static_cast<int>(transformed.size())) != 1) {
        throw std::runtime_error("AES-128 failed");
    }
    return plain;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const auto byte : bytes) {
        crc ^= byte;
        // The subtraction makes a mask of all ones when the lowest bit is set, and zero otherwise,
        // so the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace devsim::ota
