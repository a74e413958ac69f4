// Throughput of turning device output into transport_data text: a device that logs coloured
// lines at full speed must not make the segmenter the bottleneck of the read loop.
#include "ansi/hex.hpp"
#include "ansi/segmenter.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Typical firmware console output: a coloured level tag, plain text, the odd bold value.
const std::string coloured_line =
    "\x1b[32m[INFO]\x1b[0m sensor 3: temperature=\x1b[1m23.5\x1b[22m humidity=41% battery=3.61V\r\n";
const std::string plain_line = "[INFO] sensor 3: temperature=23.5 humidity=41% battery=3.61V rssi=-87 snr=7.5\r\n";

// As much as one serial read pass takes at most.
constexpr std::size_t read_pass_bytes = 5120;

Bytes repeated(const std::string& line, std::size_t size) {
    Bytes bytes;
    while (bytes.size() < size) bytes.insert(bytes.end(), line.begin(), line.end());
    bytes.resize(size);
    return bytes;
}

void segment(benchmark::State& state, const Bytes& unit) {
    brevanta::ansi::AnsiState style;
    for (auto _ : state) {
        auto segments = brevanta::ansi::parse_ansi(unit, style);
        benchmark::DoNotOptimize(segments);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * unit.size()));
}

void BM_SegmentColouredLine(benchmark::State& state) { segment(state, repeated(coloured_line, coloured_line.size())); }
void BM_SegmentColouredReadPass(benchmark::State& state) { segment(state, repeated(coloured_line, read_pass_bytes)); }
void BM_SegmentPlainReadPass(benchmark::State& state) { segment(state, repeated(plain_line, read_pass_bytes)); }

void BM_HexOfReadPass(benchmark::State& state) {
    const Bytes unit = repeated(coloured_line, read_pass_bytes);
    for (auto _ : state) {
        auto hex = brevanta::ansi::bytes_to_hex(unit);
        benchmark::DoNotOptimize(hex);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * unit.size()));
}

BENCHMARK(BM_SegmentColouredLine);
BENCHMARK(BM_SegmentColouredReadPass);
BENCHMARK(BM_SegmentPlainReadPass);
BENCHMARK(BM_HexOfReadPass);

}  // namespace

BENCHMARK_MAIN();
