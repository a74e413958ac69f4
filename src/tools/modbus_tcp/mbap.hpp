#pragma once
// Modbus TCP framing: the 7-byte MBAP header (transaction identifier, protocol identifier 0,
// length of what follows it, unit identifier), all big-endian, then the PDU.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"
#include "tools/modbus/pdu.hpp"

namespace zelvoft::modbus_tcp {

inline constexpr std::size_t kMbapHeaderSize = 7;

struct MbapHeader {
    std::uint16_t transaction_id = 0;
    std::uint8_t unit_id = 0;
};

struct MbapFrame {
    MbapHeader header;
    std::span<const std::uint8_t> pdu;
    std::size_t size = 0;  // header and PDU
};

// The frame at the front of `bytes`: none while it has not wholly arrived (`needed` then
// tells how many bytes the frame needs, once its header is there), or the header's fault
// ("Invalid data length: 0", "Invalid protocol identifier: expected = 0, actual = 1").
Result<std::optional<MbapFrame>> find_mbap_frame(std::span<const std::uint8_t> bytes, std::size_t& needed);

// Appends a header whose length is filled in by finish_mbap_frame once the PDU follows it.
void begin_mbap_frame(modbus::Bytes& out, const MbapHeader& header);
void finish_mbap_frame(modbus::Bytes& out, std::size_t frame_start);

// "{transaction_id: 0, unit_id: 1}", as the mismatch texts show a header.
std::string describe(const MbapHeader& header);

}  // namespace zelvoft::modbus_tcp
