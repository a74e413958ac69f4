/*
 * Builds device frames and cuts them back out of a byte stream; both directions take the XOR over
 * command and data only, not over the markers.
 */
#include "device_frame.hpp"

#include <algorithm>
#include <iterator>

namespace devsim {

Bytes frame_of(std::uint8_t command, std::span<const std::uint8_t> data) {
    Bytes frame{0xCE, 0xDE, command};
    std::uint8_t check = command;
    for (const auto byte : data) {
        frame.push_back(byte);
        check ^= byte;
    }
    frame.insert(frame.end(), {check, 0xEC, 0xED});
    return frame;
}

std::optional<Frame> take_frame(Bytes& pending) {
    static constexpr std::uint8_t header[]{0xCE, 0xDE};
    static constexpr std::uint8_t trailer[]{0xEC, 0xED};
    for (;;) {
        pending.erase(pending.begin(), std::search(pending.begin(), pending.end(), std::begin(header), std::end(header)));
        // Six bytes make the shortest frame: two header bytes, command, check and two trailer
        // bytes.
        if (pending.size() < 6) return std::nullopt;
        const auto end = std::search(pending.begin() + 3, pending.end(), std::begin(trailer), std::end(trailer));
        if (end == pending.end()) return std::nullopt;
        // In CE DE 04 04 EC ED the trailer is found at index 4, so the check is at index 3 and the
        // data is empty.
        Frame frame{pending[2], Bytes(pending.begin() + 3, end - 1)};
        std::uint8_t check = frame.command;
        for (const auto byte : frame.data) check ^= byte;
        const bool valid = *(end - 1) == check;
        pending.erase(pending.begin(), end + 2);
        // A frame with a wrong check is already erased, so the search goes on behind it.
        if (valid) return frame;
    }
}

}  // namespace devsim
