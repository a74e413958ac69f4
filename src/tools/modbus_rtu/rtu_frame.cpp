/*
 * Builds serial frames from PDUs and cuts a received byte stream back into frames, doing no I/O
 * itself. Bytes gather in one buffer through add(); next() works out how long a frame at the front
 * would be, checks its CRC, and either reports it or discards one byte and tries again. A found
 * frame stays in the buffer until consume() removes it, so callers must pair the two. Skips feed
 * two counters: one decides when to give up, the other sums up bytes for the log.
 */
#include "tools/modbus_rtu/rtu_frame.hpp"

#include <fmt/format.h>

#include "tools/modbus/crc16.hpp"

namespace zelvoft::modbus_rtu {
namespace {

// Address byte, function byte, CRC.
constexpr std::size_t kFrameOverhead = 4;

// Request lengths by function code: the fields behind the function byte, or where the byte
// count sits that adds to them.
std::optional<std::size_t> request_length(std::span<const std::uint8_t> bytes) {
    switch (bytes[1]) {
        case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: return kFrameOverhead + 4;
        case 0x07: case 0x0B: case 0x0C: case 0x11: return kFrameOverhead;
        case 0x16: return kFrameOverhead + 6;
        case 0x18: return kFrameOverhead + 2;
        // Byte 6 holds the byte count, so seven bytes must be here before the length is known.
        // Writing two registers puts 4 there: 4 + 5 + 4 = 13 bytes in all.
        case 0x0F: case 0x10: return bytes.size() < 7 ? 0 : kFrameOverhead + 5 + bytes[6];
        case 0x17: return bytes.size() < 11 ? 0 : kFrameOverhead + 9 + bytes[10];
        default: return std::nullopt;
    }
}

std::optional<std::size_t> response_length(std::span<const std::uint8_t> bytes) {
    // An exception answer carries one code byte, 5 bytes in all. This comes before the switch,
    // which would take a flagged function byte for an invalid one.
    if (bytes[1] & modbus::function::kExceptionFlag) return kFrameOverhead + 1;
    switch (bytes[1]) {
        case 0x01: case 0x02: case 0x03: case 0x04: return bytes.size() < 3 ? 0 : kFrameOverhead + 1 + bytes[2];
        case 0x05: case 0x06: case 0x0F: case 0x10: return kFrameOverhead + 4;
        default: return std::nullopt;
    }
}

}  // namespace

void encode_rtu_frame(std::uint8_t unit_id, std::span<const std::uint8_t> pdu, modbus::Bytes& out) {
    const auto start = out.size();
    out.push_back(unit_id);
    out.insert(out.end(), pdu.begin(), pdu.end());
    // Only the bytes appended by this call enter the CRC; out may already hold other data.
    const auto crc = modbus::crc16(std::span(out).subspan(start));
    out.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
}

RtuFrameFinder::RtuFrameFinder(FrameKind kind, std::shared_ptr<spdlog::logger> logger,
                               modbus::FaultLogThrottle::Clock::duration report_interval, int max_attempts)
    : kind_(kind), logger_(std::move(logger)), max_attempts_(max_attempts), throttle_(report_interval) {}

RtuFrameFinder::~RtuFrameFinder() { report_skipped(true); }

void RtuFrameFinder::add(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

std::optional<std::size_t> RtuFrameFinder::frame_length() const {
    if (bytes_.size() < 2) return 0;
    return kind_ == FrameKind::Request ? request_length(bytes_) : response_length(bytes_);
}

RtuFrameFinder::Status RtuFrameFinder::next(RtuFrame& frame) {
    for (;;) {
        // The count stays at the limit, so further calls give up at once until clear() resets it.
        if (failed_attempts_ >= max_attempts_) {
            if (throttle_.line_due()) logger_->error("Giving up to decode frame after {} retries", max_attempts_);
            return Status::GaveUp;
        }
        const auto length = frame_length();
        if (!length) {
            // Reading bytes_[1] is valid here: with fewer than two bytes frame_length() gives 0,
            // not none.
            skip(1, fmt::format("Invalid function code: 0x{:02X}", bytes_[1]));
            continue;
        }
        // Nothing is discarded while waiting, so the same front is measured again after the next
        // add().
        if (*length == 0 || bytes_.size() < *length) return Status::NeedMore;
        const auto body = std::span(bytes_).first(*length - 2);
        const auto computed = modbus::crc16(body);
        const std::uint8_t carried_low = bytes_[*length - 2];
        const std::uint8_t carried_high = bytes_[*length - 1];
        if ((computed & 0xFF) != carried_low || (computed >> 8) != carried_high) {
            skip(1, fmt::format("Invalid CRC: expected = 0x{:02X}{:02X}, actual = 0x{:02X}{:02X}", carried_low, carried_high,
                                computed & 0xFF, computed >> 8));
            continue;
        }
        failed_attempts_ = 0;
        // The noise has ended; say how much of it there was once the throttle allows.
        if (unreported_skips_ > 0) report_skipped(false);
        // The PDU lies between address and CRC: an 8-byte frame gives 8 - 4 + 1 = 5 bytes from
        // index 1. The span points into bytes_.
        frame = {bytes_[0], std::span(bytes_).subspan(1, *length - kFrameOverhead + 1), *length};
        return Status::Found;
    }
}

void RtuFrameFinder::consume(const RtuFrame& frame) {
    // Erasing invalidates frame.pdu, so whatever is needed from it must be decoded or copied
    // before.
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(frame.size));
}

void RtuFrameFinder::clear() {
    bytes_.clear();
    failed_attempts_ = 0;
}

void RtuFrameFinder::drop_incomplete() {
    if (bytes_.empty()) return;
    skip(bytes_.size(), fmt::format("Incomplete frame of {} bytes: the line fell silent", bytes_.size()));
    // skip() has just counted a failed attempt; after a silence the next bytes get the full number
    // of attempts again.
    failed_attempts_ = 0;
}

void RtuFrameFinder::skip(std::size_t count, std::string reason) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));
    ++failed_attempts_;
    unreported_skips_ += count;
    last_skip_reason_ = std::move(reason);
    report_skipped(false);
}

void RtuFrameFinder::report_skipped(bool now_or_never) {
    // Skips held back by the throttle stay counted and go into a later line, at the latest the
    // destructor's.
    if (unreported_skips_ == 0 || (!now_or_never && !throttle_.line_due())) return;
    const auto* kind = kind_ == FrameKind::Request ? "request" : "response";
    if (unreported_skips_ == 1) {
        logger_->warn("Failed to decode {} frame: {}", kind, last_skip_reason_);
    } else {
        logger_->warn("Failed to decode {} frame: {}; {} bytes skipped since the previous line", kind, last_skip_reason_,
                      unreported_skips_);
    }
    unreported_skips_ = 0;
}

}  // namespace zelvoft::modbus_rtu
