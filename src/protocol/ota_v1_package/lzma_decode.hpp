#pragma once
// The two compressed forms an upgrade package comes in: an xz stream or an LZMA-alone stream
// (13-byte header with properties and unpacked size, then the LZMA data). A package is a file
// chosen by the user, so the decoder is bounded twice: its memory (a liblzma memlimit, which
// also refuses an LZMA-alone header that asks for a giant dictionary) and its output (a
// package never unpacks to more than a firmware image and its header).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelvoft::ota {

enum class CompressedForm { xz, lzma_alone };

struct DecodeLimits {
    std::uint64_t memory_bytes = 80ull << 20;  // xz -9 needs 65 MiB
    std::size_t output_bytes = 58 + (128u << 10);
};

struct Decoded {
    enum class Outcome {
        complete,    // `bytes` holds the whole content
        too_large,   // the content goes on past the output limit; `bytes` holds its first part
        not_decoded  // not this form, damaged, or over the memory limit
    };
    Outcome outcome = Outcome::not_decoded;
    std::vector<std::uint8_t> bytes;
};

Decoded decompress(CompressedForm form, std::span<const std::uint8_t> input, const DecodeLimits& limits);

}  // namespace zelvoft::ota
