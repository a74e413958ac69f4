/*
 * Unpacks a complete in-memory xz or LZMA-alone input with liblzma into one buffer sized from the
 * output limit. The outcome tells a finished stream from one that is too long or can't be decoded.
 */
#include "protocol/ota_v1_package/lzma_decode.hpp"

#include <lzma.h>

namespace zelvoft::ota {
namespace {

struct StreamGuard {
    lzma_stream* stream;
    ~StreamGuard() { lzma_end(stream); }
};

}  // namespace

Decoded decompress(CompressedForm form, std::span<const std::uint8_t> input, const DecodeLimits& limits) {
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret started = form == CompressedForm::xz
                                 ? lzma_stream_decoder(&stream, limits.memory_bytes, 0)
                                 : lzma_alone_decoder(&stream, limits.memory_bytes);
    // Set up before the status is checked, so that liblzma's memory is released on the early
    // return as well.
    const StreamGuard guard{&stream};
    Decoded decoded;
    if (started != LZMA_OK) return decoded;

    // One byte more than the limit tells a content that ends exactly at the limit from one
    // that goes on.
    decoded.bytes.resize(limits.output_bytes + 1);
    stream.next_in = input.data();
    stream.avail_in = input.size();
    stream.next_out = decoded.bytes.data();
    stream.avail_out = decoded.bytes.size();
    // The whole input is already supplied, hence LZMA_FINISH. Truncated input ends the loop with
    // an error status once liblzma can make no more progress.
    lzma_ret status = LZMA_OK;
    while (status == LZMA_OK && stream.avail_out > 0) status = lzma_code(&stream, LZMA_FINISH);

    const std::size_t produced = decoded.bytes.size() - stream.avail_out;
    // Tested before the status, since a full buffer means too much output even if the stream ended
    // there. With the default limit of 131130, the 131131st byte decides.
    if (produced > limits.output_bytes) {
        decoded.bytes.resize(limits.output_bytes);
        decoded.outcome = Decoded::Outcome::too_large;
    } else if (status == LZMA_STREAM_END) {
        decoded.bytes.resize(produced);
        decoded.outcome = Decoded::Outcome::complete;
    } else {
        // Partial output of a damaged stream is dropped, and the outcome keeps its initial
        // not_decoded.
        decoded.bytes.clear();
    }
    return decoded;
}

}  // namespace zelvoft::ota
