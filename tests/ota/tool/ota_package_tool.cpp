// Writes a firmware file with the tests' own package generator, for tests outside C++ (the
// end-to-end tests pick it in the application's file dialog and upload it to the simulator):
//
//   zelvoft-ota-package <package file> <image file> <bootloader|app> <image bytes> <raw|xz|lzma-alone>
//
// The package file is what the user picks; the image file receives the bytes a device must end
// up holding (the image and its CRC), to compare with the simulator's.
#include <charconv>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>

#include "ota/ota_package_builder.hpp"

namespace files = zelvoft::test::ota_files;
using zelvoft::test::Bytes;

namespace {

std::optional<std::size_t> read_size(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool write_file(const char* path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view usage =
        "usage: zelvoft-ota-package <package file> <image file> <bootloader|app> <image bytes> <raw|xz|lzma-alone>\n";
    if (argc != 6) {
        std::cerr << usage;
        return 2;
    }
    const std::string_view target = argv[3];
    const std::string_view packing = argv[5];
    const auto size = read_size(argv[4]);
    if (!size || (target != "bootloader" && target != "app") ||
        (packing != "raw" && packing != "xz" && packing != "lzma-alone")) {
        std::cerr << usage;
        return 2;
    }
    try {
        const Bytes image = target == "bootloader" ? files::bootloader_file(*size)
                                                   : files::application_file(static_cast<std::uint32_t>(*size), *size + 4);
        const Bytes package = packing == "raw" ? image
                              : files::package(packing == "xz" ? files::Packing::xz : files::Packing::lzma_alone, image);
        if (!write_file(argv[1], package) || !write_file(argv[2], image)) {
            std::cerr << "cannot write the files\n";
            return 1;
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
