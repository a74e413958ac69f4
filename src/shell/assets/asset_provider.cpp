/*
 * Answers asset lookups by finding the key's entry in the table and decompressing its stream
 * afresh on each call, so the caller owns the bytes it gets. The provider copies only views, so
 * the table data and script hashes behind them must outlive it. An absent key and a damaged stream
 * both end as an empty optional.
 */
#include "shell/assets/asset_provider.hpp"

#include <brotli/decode.h>

#include <memory>

namespace zelvoft {
namespace {

using DecoderState = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;

// Decodes one whole Brotli stream; a stream that is cut short, broken, or followed by stray
// bytes counts as damaged.
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stream) {
    DecoderState decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;

    std::vector<std::uint8_t> decoded;
    const std::uint8_t* next_in = stream.data();
    std::size_t available_in = stream.size();
    // The decoder gets the whole stream at once and no output buffer, so it stops whenever its own
    // buffer is full and each round drains that.
    for (;;) {
        std::size_t available_out = 0;
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
        while (BrotliDecoderHasMoreOutput(decoder.get())) {
            std::size_t chunk_size = 0;
            const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &chunk_size);
            // The chunk belongs to the decoder and is valid only until its next call, hence the
            // copy.
            decoded.insert(decoded.end(), chunk, chunk + chunk_size);
        }
        switch (result) {
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (available_in != 0) return std::nullopt;
                return decoded;
            // All input was supplied up front, so a request for more means the stream was cut
            // short.
            default:
                return std::nullopt;
        }
    }
}

}  // namespace

AssetProvider::AssetProvider(AssetTable table, std::span<const PolicyHash> script_hashes)
    : table_(table), script_hashes_(script_hashes) {}

std::optional<std::vector<std::uint8_t>> AssetProvider::get(std::string_view key) const {
    const AssetEntry* entry = table_.find(key);
    if (!entry) return std::nullopt;
    return decode_brotli(entry->stored);
}

}  // namespace zelvoft
