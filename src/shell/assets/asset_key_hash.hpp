#pragma once
// The perfect hash of the asset table, shared by the build's generator and the running
// program: both must send a key to the same slot, so this is the only copy of the arithmetic.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelvoft {

// One displacement pair per bucket: moves the bucket's keys onto free slots.
struct Displacement {
    std::uint32_t multiplier;
    std::uint32_t addend;
};

// The three numbers a lookup needs: which bucket's pair to read, and the two factors that the
// pair turns into a slot.
struct AssetKeyHash {
    std::uint32_t bucket;
    std::uint32_t f1;
    std::uint32_t f2;
};

namespace detail {

constexpr std::uint64_t rotate_left(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

constexpr std::uint64_t load_little_endian(const char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    return word;
}

}  // namespace detail

// SipHash with C compression and D finalisation rounds over the bytes, with the 128-bit key
// (k0, k1).
template <int C, int D>
constexpr std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1) {
    using detail::rotate_left;
    std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0;
    std::uint64_t v1 = 0x646f72616e646f6dULL ^ k1;
    std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0;
    std::uint64_t v3 = 0x7465646279746573ULL ^ k1;
    auto rounds = [&](int count) {
        for (int i = 0; i < count; ++i) {
            v0 += v1, v1 = rotate_left(v1, 13), v1 ^= v0, v0 = rotate_left(v0, 32);
            v2 += v3, v3 = rotate_left(v3, 16), v3 ^= v2;
            v0 += v3, v3 = rotate_left(v3, 21), v3 ^= v0;
            v2 += v1, v1 = rotate_left(v1, 17), v1 ^= v2, v2 = rotate_left(v2, 32);
        }
    };
    auto absorb = [&](std::uint64_t word) {
        v3 ^= word;
        rounds(C);
        v0 ^= word;
    };
    const std::size_t whole_words = bytes.size() / 8;
    for (std::size_t i = 0; i < whole_words; ++i) absorb(detail::load_little_endian(bytes.data() + 8 * i, 8));
    const std::size_t tail = bytes.size() % 8;
    absorb((std::uint64_t{bytes.size()} << 56) | detail::load_little_endian(bytes.data() + 8 * whole_words, tail));
    v2 ^= 0xff;
    rounds(D);
    return v0 ^ v1 ^ v2 ^ v3;
}

// The key's hash under the table's 64-bit hash key (SipHash-1-3, the hash key as the low half
// of SipHash's key).
constexpr AssetKeyHash hash_asset_key(std::string_view key, std::uint64_t hash_key) {
    const std::uint64_t hash = siphash<1, 3>(key, hash_key, 0);
    // The second factor is remixed from the whole hash so that keys of one bucket, which share
    // bucket bits, do not share it as well.
    const std::uint64_t remixed = (hash ^ (hash >> 31)) * 0x94d049bb133111ebULL;
    return {static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(hash),
            static_cast<std::uint32_t>(remixed >> 32)};
}

// The slot that a bucket's pair gives one of its keys; the sum cannot overflow 64 bits.
constexpr std::size_t displaced_slot(const AssetKeyHash& hash, Displacement pair, std::size_t slot_count) {
    const std::uint64_t position = std::uint64_t{hash.f2} * pair.multiplier + hash.f1 + pair.addend;
    return static_cast<std::size_t>(position % slot_count);
}

}  // namespace zelvoft
