/*
 * Builds firmware bytes in layers: an image is a repeatable pattern with a little-endian CRC-32
 * behind it, package_content puts the signature and the key in front of the encrypted image, and
 * compress wraps such content in one lzma stream. Equal arguments give equal image bytes, so a
 * test can build an image twice or recompute its CRC. OpenSSL and lzma failures are thrown as
 * std::runtime_error.
 */
#include "ota/ota_package_builder.hpp"

#include <lzma.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace zelvoft::test::ota_files {

std::uint32_t reference_crc32(const Bytes& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const auto byte : bytes) {
        crc ^= byte;
        // The mask is all ones when the lowest bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    std::uint32_t state = 0x9E3779B9u * seed;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after a few steps.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

void put_u32_le(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int index = 0; index < 4; ++index) bytes[offset + index] = static_cast<std::uint8_t>(value >> (8 * index));
}

Bytes bootloader_file(std::size_t image_bytes, std::size_t padding) {
    Bytes file = pattern(image_bytes, 7);
    file.resize(image_bytes + 4 + padding, 0);
    put_u32_le(file, image_bytes, reference_crc32(Bytes(file.begin(), file.begin() + image_bytes)));
    return file;
}

Bytes application_file(std::uint32_t declared, std::size_t total_bytes) {
    Bytes file = pattern(total_bytes, 3);
    // The field takes bytes 8192 to 8195 and put_u32_le checks no bounds, so total_bytes must be
    // at least 8196.
    put_u32_le(file, 8192, declared);
    // A declared length short of the field itself gets no CRC: it would overwrite the field.
    if (declared >= 8196 && declared + std::size_t{4} <= total_bytes) {
        put_u32_le(file, declared, reference_crc32(Bytes(file.begin(), file.begin() + declared)));
    }
    return file;
}

Bytes package_content(const Bytes& image, const Key& key) {
    Bytes padded = image;
    // Rounds up to whole cipher blocks: 100 bytes become 112, 304 become 320, and an empty image
    // stays empty.
    padded.resize((padded.size() + 15) / 16 * 16, 0);
    Bytes encrypted(padded.size());
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                EVP_CIPHER_CTX_free);
    int written = 0;
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
        (!padded.empty() && EVP_EncryptUpdate(context.get(), encrypted.data(), &written, padded.data(),
                                              static_cast<int>(padded.size())) != 1)) {
        throw std::runtime_error("AES-128 ECB encryption failed");
    }
    Bytes content(kSignature.size() + key.size() + encrypted.size());
    auto next = std::copy(kSignature.begin(), kSignature.end(), content.begin());
    next = std::copy(key.begin(), key.end(), next);
    std::copy(encrypted.begin(), encrypted.end(), next);
    return content;
}

Bytes compress(Packing packing, const Bytes& content, std::uint32_t preset) {
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret started;
    if (packing == Packing::xz) {
        started = lzma_easy_encoder(&stream, preset, LZMA_CHECK_CRC64);
    } else {
        lzma_options_lzma options;
        lzma_lzma_preset(&options, preset);
        started = lzma_alone_encoder(&stream, &options);
    }
    if (started != LZMA_OK) throw std::runtime_error("cannot start the encoder");
    Bytes output(content.size() + content.size() / 2 + 1024);
    stream.next_in = content.data();
    stream.avail_in = content.size();
    stream.next_out = output.data();
    stream.avail_out = output.size();
    lzma_ret finished = LZMA_OK;
    while (finished == LZMA_OK && stream.avail_out > 0) finished = lzma_code(&stream, LZMA_FINISH);
    output.resize(output.size() - stream.avail_out);
    lzma_end(&stream);
    if (finished != LZMA_STREAM_END) throw std::runtime_error("compression did not finish");
    return output;
}

}  // namespace zelvoft::test::ota_files
