/*
 * Tests the reading and checking of minisign keys and signatures. The fixture makes a key pair and
 * a package in a temporary folder; the tests sign the package, alter one part at a time and
 * compare the error texts, so each refusal is known to have the expected cause.
 */
#include <gtest/gtest.h>

#include <span>

#include "plugins_signing.hpp"
#include "shell/plugins/minisign.hpp"

namespace zelvoft::test {
namespace {

using namespace zelvoft::plugins;

// A view, not a copy: the string has to outlive the span.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class Minisign : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration, so the folder must stay declared
    // before the keys and the package that are placed in it.
    Minisign() : keys(make_minisign_keys(folder.path(), "release")), package(folder.path() / "package.bin") {
        write_text_file(package, std::string(5000, 'z') + "end");
    }

    Result<void> verify(const MinisignKeys& with, const std::string& signature_text, const std::string& data) {
        const auto key = parse_minisign_public_key(read_text_file(with.public_key));
        const auto signature = parse_minisign_signature(signature_text);
        // Parse errors and a failed check come back in the same form, the key's error first.
        if (!key) return fail(key.error());
        if (!signature) return fail(signature.error());
        return verify_minisign(key.value(), signature.value(), bytes_of(data));
    }

    TempFolder folder;
    MinisignKeys keys;
    std::filesystem::path package;
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignaturesOfTheTrustedKey) {
    for (const bool legacy : {false, true}) {
        const auto signature = read_text_file(minisign_file(keys, package, legacy));
        const auto verified = verify(keys, signature, read_text_file(package));
        EXPECT_TRUE(verified.ok()) << (legacy ? "legacy: " : "prehashed: ") << verified.error();
        // The kind is read from the signature itself; the caller does not state it.
        EXPECT_EQ(parse_minisign_signature(signature).value().prehashed, !legacy);
    }
}

TEST_F(Minisign, RejectsATamperedFileAnotherKeyAndAnAlteredTrustedComment) {
    const auto signature = read_text_file(minisign_file(keys, package));
    auto tampered = read_text_file(package);
    // The package begins with 5000 times z, so this really changes a byte.
    tampered[10] = 'y';
    EXPECT_EQ(verify(keys, signature, tampered).error(), "the signature does not match the file");

    const auto other = make_minisign_keys(folder.path(), "other");
    EXPECT_NE(verify(other, signature, read_text_file(package)).error().find("not with the trusted key"),
              std::string::npos);

    auto altered = signature;
    // Both texts are 11 characters long, so only the digit changes. The file and its own signature
    // still match, which leaves the comment as the one thing to object to.
    altered.replace(altered.find("timestamp:1"), 11, "timestamp:2");
    EXPECT_EQ(verify(keys, altered, read_text_file(package)).error(),
              "the signature's trusted comment has been altered");

    EXPECT_FALSE(parse_minisign_signature("untrusted comment: x\nnot base64\n").ok());
}

TEST_F(Minisign, RefusesEmptyKeysSignaturesAndLines) {
    EXPECT_EQ(decode_base64_text("").error(), "the text is empty");
    // Line breaks alone count as empty too.
    EXPECT_EQ(decode_base64_text("\r\n\n").error(), "the text is empty");
    EXPECT_FALSE(parse_minisign_public_key("").ok());
    // The comment line is there but the key line is blank, which must not pass as a key of no
    // bytes.
    EXPECT_FALSE(parse_minisign_public_key("untrusted comment: key\n\n").ok());
    EXPECT_FALSE(parse_minisign_signature("untrusted comment: a\n\ntrusted comment: b\n\n").ok());
}

TEST_F(Minisign, ReadsKeysAndSignaturesInTheirBase64Form) {
    const auto text = read_text_file(keys.public_key);
    // The form the update settings carry: the whole two-line text, Base64-encoded.
    const auto encoded = base64_of(text);
    const auto decoded = decode_base64_text(encoded);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), text);
    // Text that is already plain comes back unchanged, so callers can pass either form.
    EXPECT_EQ(decode_base64_text(text).value(), text);
    EXPECT_TRUE(parse_minisign_public_key(decoded.value()).ok());
}

}  // namespace
}  // namespace zelvoft::test
