/*
 * Builds frames byte by byte and takes them apart again. FrameReader keeps what push() brings
 * until next() can cut a whole frame from it, so a caller repeats next() until it gives none. A
 * batch is packed into and split from the data of an ordinary frame, and splitting needs
 * request_data_length() because the entries carry no lengths of their own.
 */
#include "config_frames.hpp"

#include <algorithm>
#include <array>

namespace devsim::config {
namespace {

constexpr std::array<std::uint8_t, 2> kHeader{0xCE, 0xDE};
constexpr std::array<std::uint8_t, 2> kTrailer{0xEC, 0xED};
// Header 2, instruction 1, check 1 and trailer 2: the size of a frame without data.
constexpr std::size_t kOverhead = 6;
constexpr std::size_t kLargestBatchPayload = 255;
// A device's receive buffer: what never completes a frame is given up beyond this.
constexpr std::size_t kPendingLimit = 4096;
constexpr std::uint8_t kScript = 0x30;

// For instruction 1C with data 01 the check is 1C ^ 01 = 1D, so the frame is CE DE 1C 01 1D EC ED.
std::uint8_t check_of(std::uint8_t instr, std::span<const std::uint8_t> data) {
    std::uint8_t check = instr;
    for (const auto byte : data) check ^= byte;
    return check;
}

}  // namespace

Bytes build_frame(std::uint8_t instr, std::span<const std::uint8_t> data) {
    Bytes frame(kHeader.begin(), kHeader.end());
    frame.push_back(instr);
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(check_of(instr, data));
    frame.insert(frame.end(), kTrailer.begin(), kTrailer.end());
    return frame;
}

std::vector<Bytes> build_batch_frames(const std::vector<Entry>& entries) {
    std::vector<Bytes> frames;
    Bytes payload;
    const auto close = [&] {
        // Without this an empty list of entries would give a frame with count 0; as it is, it
        // gives no frame.
        if (payload.empty()) return;
        Bytes data{static_cast<std::uint8_t>(payload.size())};
        data.insert(data.end(), payload.begin(), payload.end());
        frames.push_back(build_frame(kBatch, data));
        payload.clear();
    };
    for (const auto& entry : entries) {
        // An entry is not divided between frames. With 250 bytes gathered, an entry of 5 data
        // bytes would make 250 + 1 + 5 = 256, so the frame is closed and the entry opens the next
        // one.
        if (!payload.empty() && payload.size() + 1 + entry.data.size() > kLargestBatchPayload) close();
        payload.push_back(entry.instr);
        payload.insert(payload.end(), entry.data.begin(), entry.data.end());
    }
    close();
    return frames;
}

void FrameReader::push(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    // The oldest bytes go first, whole frames among them if they were not fetched with next()
    // before the push.
    if (pending_.size() > kPendingLimit) pending_.erase(pending_.begin(), pending_.end() - kPendingLimit);
}

std::optional<Frame> FrameReader::next() {
    for (;;) {
        const auto header = std::search(pending_.begin(), pending_.end(), kHeader.begin(), kHeader.end());
        if (header == pending_.end()) {
            // A last CE may be the start of a header still on its way.
            const bool keep_last = !pending_.empty() && pending_.back() == kHeader[0];
            pending_.erase(pending_.begin(), keep_last ? pending_.end() - 1 : pending_.end());
            return std::nullopt;
        }
        pending_.erase(pending_.begin(), header);
        const auto trailer = std::search(pending_.begin() + 2, pending_.end(), kTrailer.begin(), kTrailer.end());
        // The header stays in front of the buffer, and the search starts again when more bytes
        // have come.
        if (trailer == pending_.end()) return std::nullopt;
        Bytes raw(pending_.begin(), trailer + 2);
        pending_.erase(pending_.begin(), trailer + 2);
        // CE DE EC ED has only 4 bytes; the data range below, from 3 behind the start to 3 before
        // the end, would run backwards.
        if (raw.size() < kOverhead) {
            ++bad_frames_;
            continue;
        }
        Frame frame{raw[2], Bytes(raw.begin() + 3, raw.end() - 3), raw};
        if (check_of(frame.instr, frame.data) != raw[raw.size() - 3]) {
            ++bad_frames_;
            // Going on with the buffer instead of returning none keeps a good frame behind a bad
            // one from being held up until the next push.
            continue;
        }
        return frame;
    }
}

std::optional<std::size_t> request_data_length(std::uint8_t instr) {
    switch (instr) {
        case kRead: case 0x1B: case 0x21: case 0x31: case 0x33:
        case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45:
            return 2;
        case 0x03: case 0x04: case 0x05: case 0x06: case 0x16: case 0x17: case 0x18: case 0x19:
        case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x60: case 0x71: case 0x75: case 0x76:
        case 0x77: case 0x79: case 0x80: case 0x81: case 0x82:
            return 1;
        case 0x10: case 0x32: case 0x62: case 0xB4: case 0xB5:
            return 4;
        case 0x11: case 0x12: case 0xA0: case 0xB0:
            return 8;
        case 0x13: case 0x14: case 0x15:
            return 16;
        case 0x35: case 0x53: case 0x54:
            return 5;
        case 0x07: case 0xB2:
            return 6;
        case 0x50: return 7;
        case 0x51: case 0x52: return 9;
        case 0x78: return 12;
        case 0xB1: return 13;
        case 0x34: return 15;
        case 0xB3: return 18;
        case 0x4A: return 20;
        case 0x84: return 32;
        case 0x61: return 39;
        default: return std::nullopt;
    }
}

BatchRequest split_batch_request(std::span<const std::uint8_t> data) {
    BatchRequest request;
    // Emptiness is tested first because size() - 1 would wrap around. Bytes beyond the count are
    // ignored.
    if (data.empty() || data.size() - 1 < data[0]) {
        request.undecodable = kBatch;
        return request;
    }
    // For 05 1C 01 02 1C 00 the count is 5: 1C takes one byte, giving {1C, [01]}, then 02 takes
    // two, giving {02, [1C, 00]}.
    auto rest = data.subspan(1, data[0]);
    while (!rest.empty()) {
        const std::uint8_t instr = rest[0];
        rest = rest.subspan(1);
        std::optional<std::size_t> length = request_data_length(instr);
        // A script carries the count of the bytes behind it (slot and content).
        if (instr == kScript && !rest.empty()) length = std::size_t{1} + rest[0];
        if (!length || rest.size() < *length) {
            request.undecodable = instr;
            return request;
        }
        request.entries.push_back(Entry{instr, Bytes(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(*length))});
        rest = rest.subspan(*length);
    }
    return request;
}

}  // namespace devsim::config
