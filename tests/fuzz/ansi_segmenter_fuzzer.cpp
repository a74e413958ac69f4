// Received units through the ANSI segmenter, cut in two so that a sequence can span the units
// and the style carries over from one to the next.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ansi/segmenter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const std::size_t cut = data[0] % (bytes.size() + 1);
    brevanta::ansi::AnsiState state;
    for (const auto unit : {bytes.first(cut), bytes.subspan(cut)}) {
        for (const auto& segment : brevanta::ansi::parse_ansi(unit, state)) {
            if (segment.hex.size() % 2 != 0) __builtin_trap();
        }
    }
    return 0;
}
