#pragma once
// The device's own side of the configuration protocol's framing, written from the byte layouts
// and sharing nothing with the application, so that a mistake made on both sides alike still
// shows: CE DE, instruction, data, XOR of instruction and data, EC ED. No length field, no
// escaping; a frame ends at the first EC ED behind its header.
#include "hex.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace devsim::config {

inline constexpr std::uint8_t kReply = 0x01;
inline constexpr std::uint8_t kRead = 0x02;  // [instruction, index]; [0, 0] wakes the device
inline constexpr std::uint8_t kBatch = 0xFF;

// One instruction with its data: a request entry or an answer entry.
struct Entry {
    std::uint8_t instr;
    Bytes data;
};

// The instruction a request entry is about: a read's first data byte, else its own.
inline std::uint8_t subject_of(const Entry& entry) {
    return entry.instr == kRead && !entry.data.empty() ? entry.data[0] : entry.instr;
}

// Whether a request carries a set or a read of the instruction.
inline bool carries(std::span<const Entry> request, std::uint8_t instr) {
    return std::any_of(request.begin(), request.end(), [&](const Entry& entry) { return subject_of(entry) == instr; });
}

Bytes build_frame(std::uint8_t instr, std::span<const std::uint8_t> data);
inline Bytes build_frame(const Entry& entry) { return build_frame(entry.instr, entry.data); }

// The answers to a batch request as Batch frames [count, (instruction, data)...]; a payload
// never passes the count byte's 255, so a long answer takes several frames.
std::vector<Bytes> build_batch_frames(const std::vector<Entry>& entries);

struct Frame {
    std::uint8_t instr;
    Bytes data;
    Bytes raw;  // the whole frame as it arrived
};

// Reassembles frames from the bytes the application writes, in chunks cut anywhere. Bytes
// without a header are noise; a frame whose check byte is wrong is dropped and counted, as
// a device does.
class FrameReader {
public:
    void push(std::span<const std::uint8_t> bytes);
    std::optional<Frame> next();
    std::uint64_t bad_frames() const { return bad_frames_; }

private:
    Bytes pending_;
    std::uint64_t bad_frames_ = 0;
};

// The data length of an instruction in a request entry, so a batch request can be walked:
// a read's [instruction, index], a set's payload. None for an instruction the device does
// not know or whose data carry their own length (the script content).
std::optional<std::size_t> request_data_length(std::uint8_t instr);

// A batch request's entries in order. Walking stops at an instruction the device cannot
// measure or at an entry cut short; `undecodable` then names that instruction.
struct BatchRequest {
    std::vector<Entry> entries;
    std::optional<std::uint8_t> undecodable;
};
BatchRequest split_batch_request(std::span<const std::uint8_t> data);

}  // namespace devsim::config
