// Reading and checking the largest valid firmware package (a 122880-byte application image,
// xz-packed) against what unpacking it by hand costs: `xz -d` piped into
// `openssl enc -d -aes-128-ecb` on the same file. The reader also checks the image, and must
// still be at least as fast as the pair.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

#include "ota/ota_package_builder.hpp"
#include "protocol/ota_v1_package/ota_v1_package.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace files = zelvoft::test::ota_files;

struct LargestPackage {
    zelvoft::test::TempFolder folder;
    std::filesystem::path path = folder.path() / "largest.ota";
    std::string key_hex;

    LargestPackage() {
        const auto package = files::package(files::Packing::xz, files::application_file(122876, 122880));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(package.data()), package.size());
        for (const auto byte : files::kSampleKey) key_hex += fmt::format("{:02x}", byte);
    }
};

const LargestPackage& largest() {
    static const LargestPackage package;
    return package;
}

void BM_ReaderOnLargestPackage(benchmark::State& state) {
    for (auto _ : state) {
        auto result = zelvoft::ota::parse_ota_v1_file(largest().path, 5);
        if (!result || !result.value().valid) state.SkipWithError("the package did not check out");
        benchmark::DoNotOptimize(result);
    }
}

void BM_XzPipedIntoOpensslOnLargestPackage(benchmark::State& state) {
    const auto command = fmt::format("xz -dc {} | tail -c +59 | openssl enc -d -aes-128-ecb -nopad -K {} > /dev/null",
                                     largest().path.string(), largest().key_hex);
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("the command-line pair failed");
    }
}

BENCHMARK(BM_ReaderOnLargestPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XzPipedIntoOpensslOnLargestPackage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
