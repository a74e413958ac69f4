/*
 * Follows a firmware file from its raw bytes, or from disk, to the checked image. A compressed
 * stream whose content starts with the signature is decrypted and answered as "legacy_package";
 * other input, including a stream that cannot be unpacked, is checked byte for byte as
 * "raw_image". The path decides between bootloader and application rules. Bad content is reported
 * inside a result, while parse_ota_v1_file returns an error when it cannot read the file. The
 * later tests hold the limits on unpacked size, decoder memory, file type and file size.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "ota/ota_package_builder.hpp"
#include "protocol/ota_v1_package/aes128_ecb.hpp"
#include "protocol/ota_v1_package/ota_v1_package.hpp"
#include "support/temp_folder.hpp"

namespace zelvoft::ota {
namespace {

using test::Bytes;
namespace files = test::ota_files;
using files::Packing;

constexpr auto kBootPath = "/fw/boot.bl.ota";
constexpr auto kAppPath = "/fw/app.ota";

TEST(OtaAes128Ecb, DecryptsTheStandardsExampleBlockByBlock) {
    Aes128Key key;
    for (std::uint8_t index = 0; index < 16; ++index) key[index] = index;
    // Under the key 00 01 .. 0F this block decrypts to 00 11 22 .. FF, which is why byte n is
    // expected to be n * 0x11.
    const Bytes cipher_block = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    Bytes blocks = cipher_block;
    // ECB treats each block alone, so the same cipher block twice must give the same plain text
    // twice. A decryption that stopped after 16 bytes, or chained the blocks, would fail on the
    // second.
    blocks.insert(blocks.end(), cipher_block.begin(), cipher_block.end());
    decrypt_aes128_ecb(key, blocks);
    for (int block = 0; block < 2; ++block) {
        for (int index = 0; index < 16; ++index) EXPECT_EQ(blocks[block * 16 + index], index * 0x11);
    }
}

TEST(OtaPackage, APackageInEitherPackingGivesTheSameImageWhateverTheVersion) {
    // The cipher pads these 20004 bytes to 20016, so getting the image back unchanged also shows
    // that the 12 extra bytes are cut.
    const Bytes image = files::application_file(20000, 20004);
    for (const auto packing : {Packing::xz, Packing::lzma_alone}) {
        const Bytes file = files::package(packing, image);
        // Neither an absent version nor any of these numbers may change how the file is recognised
        // or decoded.
        for (const std::optional<std::uint32_t> version : {std::optional<std::uint32_t>(), std::optional<std::uint32_t>(0),
                                                            std::optional<std::uint32_t>(4), std::optional<std::uint32_t>(5),
                                                            std::optional<std::uint32_t>(9)}) {
            const auto result = parse_ota_v1_package(file, kAppPath, version);
            EXPECT_EQ(result.input_kind, "legacy_package");
            EXPECT_TRUE(result.valid) << result.error_message;
            EXPECT_EQ(result.raw_file_size, file.size());
            EXPECT_EQ(result.decoded_bytes, image);
        }
    }
}

TEST(OtaPackage, APaddedBootloaderPackageIsCutBehindItsCrc) {
    // 300 + 4 bytes are padded to 320 by the cipher; the check trims the 16 - 4 - 0 extra bytes.
    const Bytes image = files::bootloader_file(300);
    // The path has a Windows form and capital letters, and must still select the bootloader rules
    // with their 4096-byte limit.
    const auto result = parse_ota_v1_package(files::package(Packing::lzma_alone, image), "C:\\FW\\BOOT.BL.OTA", std::nullopt);
    EXPECT_EQ(result.input_kind, "legacy_package");
    EXPECT_TRUE(result.valid) << result.error_message;
    EXPECT_EQ(result.max_file_size, 4096u);
    EXPECT_EQ(result.decoded_bytes, image);
    EXPECT_EQ(result.image_size, 300u);
}

TEST(OtaPackage, AnEmptyPackageIsAPackageWithAnEmptyImage) {
    // With no image there are no cipher blocks: the content ends right after the key. The
    // signature alone makes it a package, and the empty image is then reported by the image check.
    const auto result = parse_ota_v1_package(files::package(Packing::xz, {}), kAppPath, 5);
    EXPECT_EQ(result.input_kind, "legacy_package");
    EXPECT_EQ(result.error_message, "固件文件为空");
    EXPECT_EQ(result.decoded_file_size, 0u);
}

TEST(OtaPackage, ARecognisedPackageNeverFallsBackToTheRawFile) {
    // The image behind the signature is broken: the answer is the package's failure.
    const auto result = parse_ota_v1_package(files::package(Packing::xz, Bytes(100, 0xAA)), kAppPath, std::nullopt);
    EXPECT_EQ(result.input_kind, "legacy_package");
    EXPECT_EQ(result.error_message, "固件镜像缺少 OTA 1.0 长度字段");
    // The 100 bytes were padded to 112 before encryption. An invalid image is not trimmed, so its
    // size is the padded one, and it is too short for the length field at 8192.
    EXPECT_EQ(result.decoded_file_size, 112u);
}

TEST(OtaPackage, AStreamWithoutTheSignatureIsCheckedAsARawImage) {
    // The content is itself a valid bootloader image. If the unpacked bytes were used without a
    // signature, the result would be valid; it has to be invalid and carry the size of the
    // compressed file.
    const Bytes content = files::bootloader_file(200);
    for (const auto packing : {Packing::xz, Packing::lzma_alone}) {
        const Bytes file = files::compress(packing, content);
        const auto result = parse_ota_v1_package(file, kBootPath, std::nullopt);
        EXPECT_EQ(result.input_kind, "raw_image");
        EXPECT_FALSE(result.valid);
        EXPECT_EQ(result.decoded_file_size, file.size());
    }
}

TEST(OtaPackage, ADamagedPackageEndsAsARawImage) {
    Bytes file = files::package(Packing::xz, files::application_file(9000, 9004));
    // Half of the file has no end of stream, so unpacking cannot complete and the shortened file
    // itself is what gets checked.
    file.resize(file.size() / 2);
    const auto result = parse_ota_v1_package(file, kAppPath, 5);
    EXPECT_EQ(result.input_kind, "raw_image");
    EXPECT_EQ(result.decoded_file_size, file.size());
}

TEST(OtaPackage, ARawImageIsCheckedAsItStands) {
    // The image and its CRC end at 9004 and 96 more bytes follow. raw_file_size keeps all 9100,
    // decoded_bytes stops behind the CRC.
    const Bytes image = files::application_file(9000, 9100);
    const auto result = parse_ota_v1_package(image, kAppPath, std::nullopt);
    EXPECT_EQ(result.input_kind, "raw_image");
    EXPECT_TRUE(result.valid);
    EXPECT_EQ(result.raw_file_size, 9100u);
    EXPECT_EQ(result.decoded_bytes, Bytes(image.begin(), image.begin() + 9004));
}

// Content that unpacks far beyond any firmware image: a signature and then 64 MiB of zeros.
Bytes decompression_bomb(bool with_signature) {
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_easy_encoder(&stream, 1, LZMA_CHECK_CRC32), LZMA_OK);
    // Signature and key without any cipher blocks, so the zeros that follow stand where the
    // encrypted image would be.
    Bytes head = with_signature ? files::package_content({}) : Bytes{};
    const Bytes zeros(1 << 20, 0);
    Bytes output(1 << 20);
    Bytes file;
    // Feeds one input and moves everything the encoder yields into file. The output buffer is
    // reused in each round, so only its filled part, size minus avail_out, is appended. A run ends
    // once the input is used up; a finish goes on until the status is no longer LZMA_OK, as the
    // encoder may need several rounds to empty itself.
    auto pump = [&](const Bytes& input, lzma_action action) {
        stream.next_in = input.data();
        stream.avail_in = input.size();
        lzma_ret status;
        do {
            stream.next_out = output.data();
            stream.avail_out = output.size();
            status = lzma_code(&stream, action);
            file.insert(file.end(), output.begin(), output.end() - static_cast<std::ptrdiff_t>(stream.avail_out));
        } while (stream.avail_in > 0 || (action == LZMA_FINISH && status == LZMA_OK));
    };
    // An empty head passes the loop once and adds no content.
    pump(head, LZMA_RUN);
    for (int mebibyte = 0; mebibyte < 64; ++mebibyte) pump(zeros, LZMA_RUN);
    // Without this call the stream would lack its end and the file would be a damaged one, not a
    // bomb.
    pump({}, LZMA_FINISH);
    lzma_end(&stream);
    return file;
}

TEST(OtaPackage, ADecompressionBombStopsAtTheOutputLimit) {
    const Bytes bomb = decompression_bomb(true);
    // The file is small, so it is the unpacked size that gets it refused and not the size of the
    // file.
    ASSERT_LT(bomb.size(), 64u << 10);
    const auto result = parse_ota_v1_package(bomb, kAppPath, 5);
    EXPECT_EQ(result.input_kind, "legacy_package");
    EXPECT_FALSE(result.valid);
    // The signature was seen before the limit was hit, so the answer remains a package failure
    // with its own message and does not fall back to the raw file.
    EXPECT_EQ(result.error_message, "package content larger than 131130 bytes");
    EXPECT_TRUE(result.decoded_bytes.empty());

    // Without the signature it is no package at all: its own bytes are the image.
    const Bytes plain = decompression_bomb(false);
    const auto raw = parse_ota_v1_package(plain, kAppPath, 5);
    EXPECT_EQ(raw.input_kind, "raw_image");
    EXPECT_EQ(raw.decoded_file_size, plain.size());
    EXPECT_TRUE(raw.decoded_bytes.empty());
}

TEST(OtaPackage, AnLzmaHeaderAskingForAGiantDictionaryIsRefusedByTheMemoryLimit) {
    Bytes file = files::package(Packing::lzma_alone, files::application_file(9000, 9004));
    // The header starts with one properties byte, which puts the little-endian dictionary size at
    // offset 1. The value asks for nearly 4 GiB; the refused stream then counts as no package.
    files::put_u32_le(file, 1, 0xFFFFFFFFu);  // dictionary size of the LZMA-alone header
    const auto result = parse_ota_v1_package(file, kAppPath, std::nullopt);
    EXPECT_EQ(result.input_kind, "raw_image");
}

class OtaFile : public ::testing::Test {
protected:
    test::TempFolder folder;

    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        const auto path = folder.path() / name;
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
};

TEST_F(OtaFile, AFileIsReadWholeAndChecked) {
    // The image, CRC and 3 zeros make 4007 bytes, padded to 4016 by the cipher. That leaves 12
    // zeros behind the CRC, within the 15 allowed, and the result is cut to 4004.
    const Bytes image = files::bootloader_file(4000, 3);
    const auto result = parse_ota_v1_file(write("boot.BL.ota", files::package(Packing::xz, image)), 6);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result.value().valid);
    EXPECT_EQ(result.value().decoded_bytes, Bytes(image.begin(), image.begin() + 4004));
}

TEST_F(OtaFile, AnUnreadableFileIsTheOnlyRejection) {
    const auto missing = parse_ota_v1_file(folder.path() / "missing.ota", std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Failed to read OTA file: No such file or directory (os error 2)");
    // A directory exists but holds no file content, so it gets a message of its own instead of a
    // system error.
    const auto directory = parse_ota_v1_file(folder.path(), std::nullopt);
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error(), "Failed to read OTA file: not a regular file");
}

TEST_F(OtaFile, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
    const auto path = folder.path() / "stuck.ota";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until a writer appears. Running the call on
    // another thread lets the test give up after 10 seconds.
    auto parsed = std::async(std::launch::async, [&] { return parse_ota_v1_file(path, std::nullopt); });
    if (parsed.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Release the reader held in its open, so the test ends and reports instead of hanging.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        FAIL() << "the read of a named pipe waited for a writer";
    }
    const auto result = parsed.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to read OTA file: not a regular file");
}

TEST_F(OtaFile, AFileOver16MiBIsAnsweredInvalidWithoutBeingRead) {
    const auto path = write("huge.bl.ota", {});
    std::filesystem::resize_file(path, (16u << 20) + 1);  // sparse: nothing to read in a hurry
    const auto result = parse_ota_v1_file(path, std::nullopt);
    // Too large is an answer with valid set to false, not an error, and it still carries the size
    // and the limit of the target.
    ASSERT_TRUE(result);
    EXPECT_FALSE(result.value().valid);
    EXPECT_EQ(result.value().error_message, "package file larger than 16 MiB");
    EXPECT_EQ(result.value().raw_file_size, (16u << 20) + 1);
    EXPECT_EQ(result.value().max_file_size, 4096u);
    EXPECT_TRUE(result.value().decoded_bytes.empty());

    // Exactly 16 MiB is still accepted for reading: the message now comes from the image check,
    // which finds no CRC match in a file of zeros.
    std::filesystem::resize_file(path, 16u << 20);
    const auto at_limit = parse_ota_v1_file(path, std::nullopt);
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit.value().error_message, "Bootloader 镜像 CRC 无效或缺少尾部 CRC 信息");
}

}  // namespace
}  // namespace zelvoft::ota
