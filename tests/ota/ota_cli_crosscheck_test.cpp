// The reader and the test generator against Debian's command-line tools: packages made with
// openssl and xz are read by the reader, and the generator's packages unpack with them to the
// same image.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ota/ota_package_builder.hpp"
#include "protocol/ota_v1_package/ota_v1_package.hpp"
#include "support/temp_folder.hpp"

namespace zelvoft::ota {
namespace {

using test::Bytes;
namespace files = test::ota_files;

// Two digits per byte keep leading zeros, so 0x0A becomes 0a and the string stays aligned with the
// bytes that openssl takes through -K.
std::string key_hex() {
    std::string hex;
    for (const auto byte : files::kSampleKey) hex += fmt::format("{:02x}", byte);
    return hex;
}

// The stream is a temporary that closes at the end of the statement, so the bytes are on file
// before a shell command opens it.
void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Bytes read_bytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// A failed ASSERT_EQ returns from this helper only, and the calling test goes on to its next step.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

class OtaCrossCheck : public ::testing::Test {
protected:
    test::TempFolder folder;
    std::filesystem::path at(const std::string& name) { return folder.path() / name; }
};

TEST_F(OtaCrossCheck, PackagesMadeWithXzAndOpensslAreRead) {
    Bytes image = files::application_file(30000, 30004);
    Bytes padded = image;
    // With -nopad, openssl takes whole 16-byte blocks only, so the length is rounded up and filled
    // with zeros: 30004 bytes give (30004 + 15) / 16 = 1876 blocks, or 30016 bytes.
    padded.resize((padded.size() + 15) / 16 * 16, 0);
    write_bytes(at("image"), padded);
    // The signature and the key stay in clear in front of the encrypted image. Both are compressed
    // together with it afterwards.
    Bytes head(files::kSignature.begin(), files::kSignature.end());
    head.insert(head.end(), files::kSampleKey.begin(), files::kSampleKey.end());
    write_bytes(at("head"), head);
    run(fmt::format("openssl enc -aes-128-ecb -nopad -K {} -in {} -out {}", key_hex(), at("image").string(),
                    at("encrypted").string()));
    run(fmt::format("cat {} {} > {}", at("head").string(), at("encrypted").string(), at("content").string()));
    for (const auto* format : {"xz", "lzma"}) {
        SCOPED_TRACE(format);
        const auto package = at(std::string("app.") + format);
        run(fmt::format("xz --format={} -c {} > {}", format, at("content").string(), package.string()));
        const auto result = parse_ota_v1_file(package, std::nullopt);
        ASSERT_TRUE(result);
        EXPECT_EQ(result.value().input_kind, "legacy_package");
        EXPECT_TRUE(result.value().valid) << result.value().error_message;
        // The comparison is with the unpadded image, so the reader has to drop the zeros added
        // before encryption.
        EXPECT_EQ(result.value().decoded_bytes, image);
    }
}

TEST_F(OtaCrossCheck, TheGeneratorsPackagesUnpackWithXzAndOpenssl) {
    const Bytes image = files::bootloader_file(1000);
    for (const auto packing : {files::Packing::xz, files::Packing::lzma_alone}) {
        write_bytes(at("package"), files::package(packing, image));
        // tail -c +59 starts at the 59th byte and so skips the 58 bytes of signature and key. The
        // shell reports the status of openssl, the last command in the pipe, so the byte
        // comparison below also covers the earlier stages.
        run(fmt::format("xz -dc --format={} {} | tail -c +59 | openssl enc -d -aes-128-ecb -nopad -K {} > {}",
                        packing == files::Packing::xz ? "xz" : "lzma", at("package").string(), key_hex(),
                        at("image").string()));
        Bytes padded = image;
        padded.resize((padded.size() + 15) / 16 * 16, 0);
        // With -nopad the zero filling stays in the output, so the expected image is padded too:
        // 1004 bytes become 1008.
        EXPECT_EQ(read_bytes(at("image")), padded);
    }
}

}  // namespace
}  // namespace zelvoft::ota
