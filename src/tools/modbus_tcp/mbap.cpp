/*
 * Recognises one MBAP frame at the front of a buffer and writes frames in two steps, because the
 * length is known only after the PDU has been appended. Callers run begin_mbap_frame, append the
 * PDU, then run finish_mbap_frame with the offset where the frame began.
 */
#include "tools/modbus_tcp/mbap.hpp"

#include <fmt/format.h>

namespace zelvoft::modbus_tcp {
namespace {

std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

}  // namespace

Result<std::optional<MbapFrame>> find_mbap_frame(std::span<const std::uint8_t> bytes, std::size_t& needed) {
    needed = kMbapHeaderSize;
    if (bytes.size() < kMbapHeaderSize) return std::optional<MbapFrame>();
    const auto length = u16_at(bytes, 4);
    if (length == 0) return fail(fmt::format("Invalid data length: {}", length));
    const auto protocol = u16_at(bytes, 2);
    if (protocol != 0) return fail(fmt::format("Invalid protocol identifier: expected = 0, actual = {}", protocol));
    // The length field counts the unit identifier, which is already among the 7 header bytes. A
    // length of 6 gives 7 - 1 + 6 = 12 bytes, 5 of them PDU.
    needed = kMbapHeaderSize - 1 + length;
    if (bytes.size() < needed) return std::optional<MbapFrame>();
    MbapFrame frame;
    frame.header = {u16_at(bytes, 0), bytes[6]};
    frame.pdu = bytes.subspan(kMbapHeaderSize, length - 1u);
    frame.size = needed;
    return std::optional<MbapFrame>(frame);
}

void begin_mbap_frame(modbus::Bytes& out, const MbapHeader& header) {
    out.push_back(static_cast<std::uint8_t>(header.transaction_id >> 8));
    out.push_back(static_cast<std::uint8_t>(header.transaction_id & 0xFF));
    // Protocol identifier 0, then two placeholder bytes for the length.
    out.insert(out.end(), {0, 0, 0, 0});
    out.push_back(header.unit_id);
}

void finish_mbap_frame(modbus::Bytes& out, std::size_t frame_start) {
    // The first 6 bytes are not counted: a 12-byte frame stores 6.
    const auto length = out.size() - frame_start - (kMbapHeaderSize - 1);
    out[frame_start + 4] = static_cast<std::uint8_t>(length >> 8);
    out[frame_start + 5] = static_cast<std::uint8_t>(length & 0xFF);
}

std::string describe(const MbapHeader& header) {
    return fmt::format("{{transaction_id: {}, unit_id: {}}}", header.transaction_id, header.unit_id);
}

}  // namespace zelvoft::modbus_tcp
