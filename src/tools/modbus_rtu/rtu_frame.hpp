#pragma once
// Modbus RTU framing: the unit address byte, the PDU, and the CRC-16/Modbus of both, low byte
// first. A frame's end is found from its function code (requests and answers differ), not
// from pauses on the line. Bytes that start no frame, and frames whose CRC is wrong, are
// skipped one byte at a time, each skip a failed attempt; 20 failed attempts in a row give up
// on what has arrived so far. The reader that watches the line drops a frame that stays
// incomplete when the line falls silent.
//
// Skips are logged through a throttle: a client's finder lives for one answer and logs each
// one, a server's finder lives as long as the line and would log thousands a second from a
// master at the wrong baud, so it logs one line per interval that sums them up.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <spdlog/logger.h>
#include <string>

#include "tools/modbus/fault_log_throttle.hpp"
#include "tools/modbus/pdu.hpp"

namespace zelvoft::modbus_rtu {

enum class FrameKind { Request, Response };

struct RtuFrame {
    std::uint8_t unit_id = 0;
    std::span<const std::uint8_t> pdu;
    std::size_t size = 0;  // address, PDU and CRC
};

// Appends address, PDU and CRC.
void encode_rtu_frame(std::uint8_t unit_id, std::span<const std::uint8_t> pdu, modbus::Bytes& out);

class RtuFrameFinder {
public:
    enum class Status { NeedMore, Found, GaveUp };

    // A report interval of 0 logs every failed attempt.
    RtuFrameFinder(FrameKind kind, std::shared_ptr<spdlog::logger> logger,
                   modbus::FaultLogThrottle::Clock::duration report_interval = {}, int max_attempts = 20);
    // Logs the skips not yet reported.
    ~RtuFrameFinder();
    RtuFrameFinder(const RtuFrameFinder&) = delete;
    RtuFrameFinder& operator=(const RtuFrameFinder&) = delete;

    void add(std::span<const std::uint8_t> bytes);
    // The frame at the front (valid until the next add, consume or clear), once it has wholly
    // arrived and its CRC holds.
    Status next(RtuFrame& frame);
    // Takes the found frame off the front.
    void consume(const RtuFrame& frame);
    // Drops everything received so far and starts counting attempts afresh.
    void clear();
    // Drops a frame that the line left incomplete, as a skip of its bytes.
    void drop_incomplete();
    std::size_t buffered() const { return bytes_.size(); }

private:
    // The whole frame's length from the bytes at the front; 0 while more are needed to tell;
    // none when the function byte starts no frame.
    std::optional<std::size_t> frame_length() const;
    void skip(std::size_t count, std::string reason);
    // Writes the line for the skips counted since the previous one, when the throttle lets it
    // through or `now_or_never` says so.
    void report_skipped(bool now_or_never);

    FrameKind kind_;
    std::shared_ptr<spdlog::logger> logger_;
    int max_attempts_;
    int failed_attempts_ = 0;
    modbus::Bytes bytes_;
    modbus::FaultLogThrottle throttle_;
    std::size_t unreported_skips_ = 0;
    std::string last_skip_reason_;
};

}  // namespace zelvoft::modbus_rtu
