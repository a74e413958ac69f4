#pragma once
// Minisign signatures, as update packages carry them: an Ed25519 signature of the file
// (legacy "Ed") or of its BLAKE2b-512 hash (prehashed "ED"), plus a second signature that
// binds the trusted comment to the first.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zelvoft::plugins {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = true;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> comment_signature{};
};

// The public key file's text ("untrusted comment: ..." and the key line), or the key line alone.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
// The signature file's four lines.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Texts that may come as they are or Base64-encoded, as the update settings and the manifest
// carry them.
Result<std::string> decode_base64_text(std::string_view text);

// Both signatures must hold, made with the given key.
Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> data);

}  // namespace zelvoft::plugins
