/*
 * Checks the image rules on bytes that are already unpacked: the CRC, the choice of target by file
 * name, the validation of bootloader and application images, and the JSON record made from a
 * result. The builder supplies images with a correct CRC from its own implementation, so the code
 * under test is not compared with itself. A bootloader image is found by its trailing CRC, while
 * an application declares its length in a field at offset 8192. Both are cut to the image and its
 * 4 CRC bytes when valid.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ota/ota_package_builder.hpp"
#include "protocol/ota_v1_package/crc32.hpp"
#include "protocol/ota_v1_package/ota_v1_image.hpp"

namespace zelvoft::ota {
namespace {

using test::Bytes;
namespace files = test::ota_files;

TEST(OtaCrc32, IsZlibsCrc32) {
    // The nine digits are the customary check input of CRC-32, with this well-known result. The
    // 5000-byte sample then compares against the bit by bit version on longer data.
    EXPECT_EQ(crc32(test::bytes_of("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32({}), 0u);
    const Bytes sample = files::pattern(5000);
    EXPECT_EQ(crc32(sample), files::reference_crc32(sample));
}

TEST(OtaTarget, TheBootloaderSuffixIsReadFromTheFileNameInAnyCase) {
    // The suffix has to end the last path component and includes its leading dot: ".bl.ota" alone
    // counts, "bl.ota" does not, and a folder named x.bl.ota has no influence.
    const std::pair<std::string, bool> cases[] = {
        {"/home/me/boot.bl.ota", true},   {"/home/me/BOOT.BL.OTA", true},      {"C:\\fw\\Boot.Bl.Ota", true},
        {"boot.bl.ota", true},            {".bl.ota", true},                   {"/home/me/boot.bl.ota.bin", false},
        {"/home/me/app.ota", false},      {"/home/x.bl.ota/app.ota", false},   {"bl.ota", false},
        {"C:\\fw.bl.ota\\app.bin", false}, {"", false},
    };
    for (const auto& [path, bootloader] : cases) EXPECT_EQ(is_bootloader_path(path), bootloader) << path;
}

// One row of the table below. The two sizes are separate optionals because an invalid application
// can still report the length it declared, and even the transfer size.
struct ImageCase {
    std::string name;
    bool bootloader;
    Bytes image;
    bool valid;
    std::string error;
    std::optional<std::uint32_t> image_size;
    std::optional<std::uint64_t> transfer_size;
};

std::vector<ImageCase> image_cases() {
    const std::string crc_message = "Bootloader 镜像 CRC 无效或缺少尾部 CRC 信息";
    Bytes broken_crc = files::bootloader_file(100);
    // Flips one bit of the image and leaves the stored CRC alone, so the two no longer match.
    broken_crc[0] ^= 1;
    // The rows sit on both sides of each limit. Up to 15 zero bytes may follow a bootloader CRC,
    // which is what rounding up to 16-byte blocks can add; 16 are refused. Four zero bytes would
    // be the CRC of an empty image, since crc32 of nothing is 0, and are still refused. The
    // application limit 122876 plus 4 CRC bytes makes 122880. Declaring 9000 in a file of 9003
    // bytes reports a transfer size of 9004 although the last CRC byte is absent.
    return {
        {"empty bootloader", true, {}, false, "固件文件为空", std::nullopt, std::nullopt},
        {"empty application", false, {}, false, "固件文件为空", std::nullopt, std::nullopt},
        {"bootloader of 4 bytes", true, Bytes(4, 0), false, crc_message, std::nullopt, std::nullopt},
        {"bootloader of 1 byte and CRC", true, files::bootloader_file(1), true, "", 1, 5},
        {"bootloader with 15 padding bytes", true, files::bootloader_file(300, 15), true, "", 300, 304},
        {"bootloader with 16 padding bytes", true, files::bootloader_file(300, 16), false, crc_message, std::nullopt, std::nullopt},
        {"bootloader of 4096 bytes", true, files::bootloader_file(4096), true, "", 4096, 4100},
        {"bootloader of 4097 bytes", true, files::bootloader_file(4097), false, crc_message, std::nullopt, std::nullopt},
        {"bootloader with a broken CRC", true, broken_crc, false, crc_message, std::nullopt, std::nullopt},
        {"application without the length field", false, Bytes(8195, 1), false, "固件镜像缺少 OTA 1.0 长度字段", std::nullopt, std::nullopt},
        {"application declaring 8195", false, files::application_file(8195, 9000), false, "固件镜像长度字段无效", 8195, std::nullopt},
        {"application declaring 8196", false, files::application_file(8196, 8200), true, "", 8196, 8200},
        {"application at the limit", false, files::application_file(122876, 122880), true, "", 122876, 122880},
        {"application over the limit", false, files::application_file(122877, 122881), false,
         "镜像声明长度超过 1.0 协议支持上限 (122876 字节)", 122877, std::nullopt},
        {"application cut before its CRC", false, files::application_file(9000, 9003), false, "固件镜像缺少尾部 CRC 信息", 9000, 9004},
        {"application with a tail", false, files::application_file(9000, 20000), true, "", 9000, 9004},
    };
}

TEST(OtaImageCheck, FollowsTheRulesOfEachTarget) {
    for (const auto& check : image_cases()) {
        SCOPED_TRACE(check.name);
        // 777 matches no image in the table, which shows that raw_file_size is the number passed
        // in and not a size measured from the image.
        const auto result = validate_ota_v1_image("raw_image", 777, check.bootloader, check.image);
        EXPECT_EQ(result.valid, check.valid);
        EXPECT_EQ(result.error_message, check.error);
        EXPECT_EQ(result.image_size, check.image_size);
        EXPECT_EQ(result.transfer_size, check.transfer_size);
        EXPECT_EQ(result.raw_file_size, 777u);
        EXPECT_EQ(result.max_file_size, check.bootloader ? 4096u : 122876u);
        EXPECT_EQ(result.size_field_offset, 8192u);
        // The field is answered for invalid images too, as long as they reach byte 8196. No
        // bootloader row is that long, so those expect it empty.
        const Bytes expected_field = check.image.size() >= 8196 ? Bytes(check.image.begin() + 8192, check.image.begin() + 8196) : Bytes{};
        EXPECT_EQ(result.size_field_bytes, expected_field);
        if (check.valid) {
            // The image is cut behind its CRC, and the CRC answered is the one stored there.
            ASSERT_EQ(result.decoded_bytes, Bytes(check.image.begin(), check.image.begin() + *check.transfer_size));
            EXPECT_EQ(result.decoded_file_size, *check.transfer_size);
            const Bytes image(check.image.begin(), check.image.begin() + *check.image_size);
            EXPECT_EQ(result.image_crc, files::reference_crc32(image));
        } else {
            // Nothing is uploaded from an invalid image, so none of it is answered; its size still is.
            EXPECT_TRUE(result.decoded_bytes.empty());
            EXPECT_EQ(result.decoded_file_size, check.image.size());
            EXPECT_EQ(result.image_crc, std::nullopt);
        }
    }
}

TEST(OtaImageCheck, TheApplicationCrcIsReportedNotVerified) {
    Bytes image = files::application_file(9000, 9004);
    // Replaces the correct CRC with another value. The application stays valid and the stored
    // number comes back, read little-endian, unlike a bootloader, where a mismatch makes the image
    // invalid.
    files::put_u32_le(image, 9000, 0x12345678);
    const auto result = validate_ota_v1_image("raw_image", image.size(), false, image);
    EXPECT_TRUE(result.valid);
    EXPECT_EQ(result.image_crc, 0x12345678u);
}

TEST(OtaImageCheck, TheRecordKeepsItsKeysInOrderWithNullForAbsentValues) {
    // An empty image leaves sizes and CRC unset, which is the case that shows how absent values
    // are written.
    const auto json = to_json(validate_ota_v1_image("legacy_package", 60, true, {}));
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    // Comparing a list and not a set makes the order of the keys part of the test.
    EXPECT_EQ(keys, (std::vector<std::string>{"input_kind", "raw_file_size", "decoded_file_size", "max_file_size",
                                              "image_size", "transfer_size", "image_crc", "size_field_offset",
                                              "size_field_bytes", "valid", "error_message", "decoded_bytes"}));
    EXPECT_EQ(json["input_kind"], "legacy_package");
    EXPECT_TRUE(json["image_size"].is_null());
    EXPECT_TRUE(json["transfer_size"].is_null());
    EXPECT_TRUE(json["image_crc"].is_null());
    // Absent field bytes are an empty array, whereas absent numbers are null.
    EXPECT_EQ(json["size_field_bytes"], Json::array());
    const auto valid = to_json(validate_ota_v1_image("raw_image", 5, true, files::bootloader_file(1)));
    // One image byte and four CRC bytes.
    EXPECT_EQ(valid["decoded_bytes"].size(), 5u);
    EXPECT_EQ(valid["image_size"], 1);
    // Filled with 0xFF, the field declares 4294967295 bytes, far over the limit. The record then
    // drops the bytes but keeps their count of 9000.
    const auto invalid = to_json(validate_ota_v1_image("raw_image", 9000, false, Bytes(9000, 0xFF)));
    EXPECT_EQ(invalid["decoded_bytes"], Json::array());
    EXPECT_EQ(invalid["raw_file_size"], 9000);
    EXPECT_EQ(invalid["decoded_file_size"], 9000);
}

}  // namespace
}  // namespace zelvoft::ota
