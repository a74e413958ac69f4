/*
 * Turns integers and floats into byte strings; each helper ends in put_be, which appends to a
 * buffer the caller already has.
 */
#pragma once
// Numbers as the configuration protocol carries them: big-endian, floats as IEEE-754 singles.
#include "hex.hpp"

#include <bit>
#include <cstdint>

namespace devsim::config {

inline void put_be(Bytes& out, std::uint32_t value, int width) {
    // Starts at the highest wanted byte; bits above the width are dropped, so 0x12345 at width 2
    // gives 23 45.
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline Bytes be(std::uint32_t value, int width) {
    Bytes out;
    put_be(out, value, width);
    return out;
}

inline Bytes u16(std::uint32_t value) { return be(value, 2); }
inline Bytes u24(std::uint32_t value) { return be(value, 3); }
inline Bytes u32(std::uint32_t value) { return be(value, 4); }
inline Bytes f32(float value) { return u32(std::bit_cast<std::uint32_t>(value)); }

}  // namespace devsim::config
