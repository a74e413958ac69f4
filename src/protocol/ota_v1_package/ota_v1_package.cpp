#include "protocol/ota_v1_package/ota_v1_package.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <vector>

#include "protocol/ota_v1_package/aes128_ecb.hpp"

namespace zelvoft::ota {
namespace {

constexpr std::uint32_t kFirstVersionWithXzFirst = 5;

bool starts_with_signature(const std::vector<std::uint8_t>& content) {
    return content.size() >= kPackageSignature.size() &&
           std::equal(kPackageSignature.begin(), kPackageSignature.end(), content.begin());
}

// An answer with no image: for a file or a package content that is too large to look at.
OtaV1PackageParseResult refused(std::string_view input_kind, std::uint64_t raw_file_size, bool bootloader,
                                std::string message) {
    auto result = validate_ota_v1_image(input_kind, raw_file_size, bootloader, {});
    result.error_message = std::move(message);
    return result;
}

// The package's image: everything behind the key, zero-padded to whole blocks and decrypted.
std::vector<std::uint8_t> decrypt_package_image(std::vector<std::uint8_t> content) {
    Aes128Key key;
    std::copy_n(content.begin() + kPackageKeyOffset, key.size(), key.begin());
    content.erase(content.begin(), content.begin() + kPackageImageOffset);
    content.resize((content.size() + 15) / 16 * 16, 0);
    decrypt_aes128_ecb(key, content);
    return content;
}

std::string system_reason(int error) {
    return std::error_code(error, std::system_category()).message() + fmt::format(" (os error {})", error);
}

struct FileGuard {
    int fd;
    ~FileGuard() { ::close(fd); }
};

// The file's bytes, or none (with its size) when it holds more than the limit.
struct FileBytes {
    std::uint64_t size = 0;
    std::optional<std::vector<std::uint8_t>> bytes;
};

Result<FileBytes> read_bounded(const std::filesystem::path& path, std::uint64_t limit) {
    // Without blocking: a named pipe (or a device) under a package's name would otherwise hold the
    // open until some writer came, and with it one of the dispatcher's workers. Only a regular
    // file is read, and for a regular file the flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(system_reason(errno));
    const FileGuard guard{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0) return fail(system_reason(errno));
    if (!S_ISREG(status.st_mode)) return fail("not a regular file");
    if (static_cast<std::uint64_t>(status.st_size) > limit) {
        return FileBytes{static_cast<std::uint64_t>(status.st_size), std::nullopt};
    }
    // Read one byte past the limit, so a file that grows while it is read is caught too.
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 64 * 1024> chunk;
    while (bytes.size() <= limit) {
        const auto wanted = std::min<std::uint64_t>(chunk.size(), limit + 1 - bytes.size());
        const ssize_t got = ::read(fd, chunk.data(), wanted);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(system_reason(errno));
        if (got == 0) return FileBytes{bytes.size(), std::move(bytes)};
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    return FileBytes{bytes.size(), std::nullopt};
}

}  // namespace

OtaV1PackageParseResult parse_ota_v1_package(std::span<const std::uint8_t> file, std::string_view path,
                                             std::optional<std::uint32_t> protocol_version,
                                             const PackageLimits& limits) {
    const bool bootloader = is_bootloader_path(path);
    const bool xz_first = protocol_version && *protocol_version >= kFirstVersionWithXzFirst;
    const std::array order = xz_first ? std::array{CompressedForm::xz, CompressedForm::lzma_alone}
                                      : std::array{CompressedForm::lzma_alone, CompressedForm::xz};
    for (const auto form : order) {
        auto decoded = decompress(form, file, limits.decode);
        if (decoded.outcome == Decoded::Outcome::not_decoded || decoded.bytes.size() < kPackageImageOffset ||
            !starts_with_signature(decoded.bytes)) {
            continue;
        }
        if (decoded.outcome == Decoded::Outcome::too_large) {
            return refused(kInputKindLegacyPackage, file.size(), bootloader,
                           fmt::format("package content larger than {} bytes", limits.decode.output_bytes));
        }
        return validate_ota_v1_image(kInputKindLegacyPackage, file.size(), bootloader,
                                     decrypt_package_image(std::move(decoded.bytes)));
    }
    return validate_ota_v1_image(kInputKindRawImage, file.size(), bootloader, file);
}

Result<OtaV1PackageParseResult> parse_ota_v1_file(const std::filesystem::path& path,
                                                  std::optional<std::uint32_t> protocol_version,
                                                  const PackageLimits& limits) {
    auto file = read_bounded(path, limits.max_file_bytes);
    if (!file) return fail("Failed to read OTA file: " + file.error());
    if (!file.value().bytes) {
        return refused(kInputKindRawImage, file.value().size, is_bootloader_path(path.string()),
                       fmt::format("package file larger than {} MiB", limits.max_file_bytes >> 20));
    }
    return parse_ota_v1_package(*file.value().bytes, path.string(), protocol_version, limits);
}

}  // namespace zelvoft::ota
