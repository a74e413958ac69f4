/*
 * Reads minisign public keys and signatures from text and checks data against them with libsodium.
 * decode_base64_text unwraps a text that may be Base64-encoded as a whole, and the two parsers cut
 * its lines into fixed-size fields. Parsing checks only the shape, so a parsed trusted comment
 * proves nothing until verify_minisign has succeeded.
 */
#include "shell/plugins/minisign.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <vector>

namespace zelvoft::plugins {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The space belongs to the prefix, because the signed comment text starts right after it.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
    // sodium_init returns 1 when the library is already initialised, so only a negative value is a
    // failure. The static runs it once and keeps the outcome.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // An empty text would hand libsodium null pointers, which it does not accept.
    if (text.empty()) return fail("empty");
    // Decoded data is never longer than its Base64 text, so this size is enough: 56 characters
    // fill 42 bytes, and the rest is cut off below.
    std::vector<std::uint8_t> bytes(text.size());
    std::size_t length = 0;
    // No characters are set to be ignored and no end pointer is given, so a stray character
    // anywhere, even a line break at the end, fails the whole text.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return fail("not Base64");
    }
    bytes.resize(length);
    return bytes;
}

// The views point into the given text, which must outlive them. "a\r\nb\n" gives "a" and "b": a
// final line break adds no empty line, while blank lines in between are kept.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string hex_id(const std::array<std::uint8_t, 8>& id) {
    // Minisign shows key ids as the little-endian number they encode.
    std::string text;
    // The bytes are walked from last to first, so 01 02 03 04 05 06 07 08 is shown as
    // 0807060504030201.
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) text += fmt::format("{:02X}", *byte);
    return text;
}

}  // namespace

Result<std::string> decode_base64_text(std::string_view text) {
    if (text.starts_with(kUntrustedPrefix)) return std::string(text);
    std::string compact;
    // Wrapped Base64 is joined into one line first, since decode_base64 does not accept line
    // breaks.
    std::copy_if(text.begin(), text.end(), std::back_inserter(compact), [](char c) { return c != '\n' && c != '\r'; });
    if (compact.empty()) return fail("the text is empty");
    auto bytes = decode_base64(compact);
    if (!bytes) return fail("neither a minisign text nor its Base64 form");
    return std::string(bytes.value().begin(), bytes.value().end());
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.empty()) return fail("the public key is empty");
    // The key may come with or without its comment line. A comment with nothing after it leaves an
    // empty view, which decode_base64 refuses.
    const auto key_line =
        lines[0].starts_with(kUntrustedPrefix) ? (lines.size() > 1 ? lines[1] : std::string_view()) : lines[0];
    const auto bytes = decode_base64(key_line);
    // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key.
    if (!bytes || bytes.value().size() != 42) return fail("the public key is not a minisign public key");
    const auto& raw = bytes.value();
    if (raw[0] != 'E' || raw[1] != 'd') return fail("the public key's algorithm is not supported");
    MinisignPublicKey key;
    std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw.begin() + 10, 32, key.key.begin());
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    const auto lines = lines_of(text);
    // Four lines are needed: a comment, the signature, the trusted comment and the signature over
    // that comment. Further lines are ignored.
    if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
        return fail("the signature is not a minisign signature");
    }
    const auto signature_bytes = decode_base64(lines[1]);
    const auto comment_bytes = decode_base64(lines[3]);
    // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. The
    // comment's signature is 64 bare bytes.
    if (!signature_bytes || signature_bytes.value().size() != 74 || !comment_bytes ||
        comment_bytes.value().size() != 64) {
        return fail("the signature is not a minisign signature");
    }
    const auto& raw = signature_bytes.value();
    MinisignSignature signature;
    // "ED" marks a signature over a hash of the file, "Ed" one over the file itself.
    if (raw[0] == 'E' && raw[1] == 'D') {
        signature.prehashed = true;
    } else if (raw[0] == 'E' && raw[1] == 'd') {
        signature.prehashed = false;
    } else {
        return fail("the signature's algorithm is not supported");
    }
    std::copy_n(raw.begin() + 2, 8, signature.key_id.begin());
    std::copy_n(raw.begin() + 10, 64, signature.signature.begin());
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::copy_n(comment_bytes.value().begin(), 64, signature.comment_signature.begin());
    return signature;
}

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> data) {
    if (!sodium_ready()) return fail("the signature cannot be checked: libsodium failed to start");
    // Comparing ids first gives a clearer message for a wrong key. The id is not covered by either
    // signature, so a match alone proves nothing.
    if (signature.key_id != key.key_id) {
        return fail(fmt::format("the signature was made with key {}, not with the trusted key {}",
                                hex_id(signature.key_id), hex_id(key.key_id)));
    }
    // It is declared outside the branch because signed_bytes may point into it until the check is
    // done. The full output size matters, as a shorter hash would be a different message.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    std::span<const std::uint8_t> signed_bytes = data;
    if (signature.prehashed) {
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        signed_bytes = hash;
    }
    if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes.data(), signed_bytes.size(),
                                    key.key.data()) != 0) {
        return fail("the signature does not match the file");
    }
    // The second signature covers the first signature's bytes followed by the comment, so a
    // comment taken from another file's signature does not pass.
    std::vector<std::uint8_t> comment_message(signature.signature.begin(), signature.signature.end());
    comment_message.insert(comment_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.comment_signature.data(), comment_message.data(), comment_message.size(),
                                    key.key.data()) != 0) {
        return fail("the signature's trusted comment has been altered");
    }
    return {};
}

}  // namespace zelvoft::plugins
