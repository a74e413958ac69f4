#pragma once
// The device's side of the plain device frame, written apart from the application's code:
// 0xCE 0xDE, command, data, XOR of command and data, 0xEC 0xED.
#include "hex.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace devsim {

struct Frame {
    std::uint8_t command;
    Bytes data;
};

Bytes frame_of(std::uint8_t command, std::span<const std::uint8_t> data);

// Takes the first whole frame from the front of `pending`, dropping bytes that cannot start one
// and frames whose XOR is wrong; none when no whole frame is there yet.
std::optional<Frame> take_frame(Bytes& pending);

}  // namespace devsim
