/*
 * Examines a firmware image and fills the record that describes it. validate_ota_v1_image sets the
 * fields common to both targets, then hands over to the bootloader check, which searches for the
 * image's end by CRC, or to the application check, which goes by the length declared inside the
 * image. Both finish a good image through accept, the only place that sets valid and copies the
 * bytes. A failed check leaves a message and whatever sizes were found up to then, and to_json
 * turns the record into the answer.
 */
#include "protocol/ota_v1_package/ota_v1_image.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "protocol/ota_v1_package/crc32.hpp"

namespace zelvoft::ota {
namespace {

constexpr std::size_t kCrcBytes = 4;
// Filling up to whole 16-byte blocks adds at most 15 bytes.
constexpr std::size_t kMaxBootloaderPadding = 15;

// Does no bounds check: the caller must make sure that offset + 4 lies within the bytes. The bytes
// 78 56 34 12 give 0x12345678.
std::uint32_t read_u32_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// The one place the image's bytes are copied: what a valid image uploads.
void accept(OtaV1PackageParseResult& result, std::span<const std::uint8_t> image, std::uint32_t image_size,
            std::uint32_t crc) {
    result.image_size = image_size;
    // Widened before the addition, so the sum can't wrap in 32 bits.
    result.transfer_size = std::uint64_t{image_size} + kCrcBytes;
    result.image_crc = crc;
    // The image must hold at least transfer_size bytes here; both callers establish that first.
    const auto transfer = image.first(*result.transfer_size);
    result.decoded_bytes.assign(transfer.begin(), transfer.end());
    result.decoded_file_size = *result.transfer_size;
    result.valid = true;
}

// The longest image (smallest trim of trailing padding) whose CRC follows it.
void check_bootloader(OtaV1PackageParseResult& result, std::span<const std::uint8_t> image) {
    if (image.size() > kCrcBytes) {
        // The second condition keeps the tried size at 1 byte or more. A 4096-byte image with its
        // CRC takes 4100 bytes and is padded to 4112: trims 0 to 11 give sizes above 4096 and are
        // skipped, and trim 12 reaches 4096.
        for (std::size_t trim = 0; trim <= kMaxBootloaderPadding && trim < image.size() - kCrcBytes; ++trim) {
            const std::size_t size = image.size() - kCrcBytes - trim;
            // Goes on instead of giving up, because a larger trim may still bring the size within
            // the limit.
            if (size > kBootloaderMaxImage) continue;
            const auto stored = read_u32_le(image, size);
            if (crc32(image.first(size)) == stored) return accept(result, image, static_cast<std::uint32_t>(size), stored);
        }
    }
    result.error_message = "Bootloader 镜像 CRC 无效或缺少尾部 CRC 信息";
}

void check_application(OtaV1PackageParseResult& result, std::span<const std::uint8_t> image) {
    if (image.size() < kSizeFieldOffset + kCrcBytes) {
        result.error_message = "固件镜像缺少 OTA 1.0 长度字段";
        return;
    }
    const std::uint32_t declared = read_u32_le(image, kSizeFieldOffset);
    // Recorded before the range checks, so a rejected image still reports the length it declared.
    result.image_size = declared;
    // The image must at least include its own length field, so 8195 is refused and 8196 is the
    // smallest length accepted.
    if (declared < kSizeFieldOffset + kCrcBytes) {
        result.error_message = "固件镜像长度字段无效";
        return;
    }
    if (declared > kApplicationMaxImage) {
        result.error_message = fmt::format("镜像声明长度超过 1.0 协议支持上限 ({} 字节)", kApplicationMaxImage);
        return;
    }
    // The upper limit was checked first, and this size is also reported when the file turns out
    // too short. A declared 8196 needs 8200 bytes.
    result.transfer_size = std::uint64_t{declared} + kCrcBytes;
    if (image.size() < *result.transfer_size) {
        result.error_message = "固件镜像缺少尾部 CRC 信息";
        return;
    }
    accept(result, image, declared, read_u32_le(image, declared));
}

Json bytes_json(const std::vector<std::uint8_t>& bytes) {
    Json array = Json::array();
    // Reserves on the underlying array, since one element is added per byte and an image can run
    // to over a hundred thousand.
    array.get_ref<Json::array_t&>().reserve(bytes.size());
    for (const auto byte : bytes) array.push_back(byte);
    return array;
}

template <class T>
Json optional_json(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

bool is_bootloader_path(std::string_view path) {
    constexpr std::string_view suffix = ".bl.ota";
    // Both separators count on every platform, so "C:\fw\Boot.BL.OTA" is judged by "Boot.BL.OTA"
    // alone.
    const auto separator = path.find_last_of("/\\");
    const auto name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    // Without this check, a shorter name would make the iterator below start before the name.
    if (name.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char wanted, char given) {
                          // Only the given letter is lowered, so the suffix must stay lowercase.
                          // The cast is needed because tolower is undefined for negative char
                          // values.
                          return wanted == std::tolower(static_cast<unsigned char>(given));
                      });
}

OtaV1PackageParseResult validate_ota_v1_image(std::string_view input_kind, std::uint64_t raw_file_size,
                                              bool bootloader, std::span<const std::uint8_t> image) {
    OtaV1PackageParseResult result;
    result.input_kind = input_kind;
    result.raw_file_size = raw_file_size;
    // The full image length for now; accept replaces it with the transfer size, which leaves out
    // anything behind the CRC.
    result.decoded_file_size = image.size();
    result.max_file_size = bootloader ? kBootloaderMaxImage : kApplicationMaxImage;
    // Filled for bootloader images too if they are long enough; otherwise the list stays empty.
    if (image.size() >= kSizeFieldOffset + kCrcBytes) {
        result.size_field_bytes.assign(image.begin() + kSizeFieldOffset, image.begin() + kSizeFieldOffset + kCrcBytes);
    }
    // Callers also pass an empty image to get a record without image data, then put their own
    // message in place of this one.
    if (image.empty()) {
        result.error_message = "固件文件为空";
    } else if (bootloader) {
        check_bootloader(result, image);
    } else {
        check_application(result, image);
    }
    return result;
}

// decoded_bytes becomes an empty array unless the image was valid, while sizes that were never
// determined become null.
Json to_json(const OtaV1PackageParseResult& result) {
    return Json{{"input_kind", result.input_kind},
                {"raw_file_size", result.raw_file_size},
                {"decoded_file_size", result.decoded_file_size},
                {"max_file_size", result.max_file_size},
                {"image_size", optional_json(result.image_size)},
                {"transfer_size", optional_json(result.transfer_size)},
                {"image_crc", optional_json(result.image_crc)},
                {"size_field_offset", result.size_field_offset},
                {"size_field_bytes", bytes_json(result.size_field_bytes)},
                {"valid", result.valid},
                {"error_message", result.error_message},
                {"decoded_bytes", bytes_json(result.decoded_bytes)}};
}

}  // namespace zelvoft::ota
