#pragma once
// The ways a configuration device misbehaves on command, so tests can show how the
// application copes: lost, late, refused, busy, cut-up, noisy and broken replies, heartbeats
// left unanswered, sets passed over in silence, a device that falls silent in the middle of a
// save, a slow device that hears late, loses frames and answers one entry at a time, a channel
// scan that will not start, the short forms of older firmware, and one chosen frame of an answer
// gone wrong or a report of the device's own in front of an answer.
#include "config_answer_faults.hpp"
#include "config_frame_plan.hpp"
#include "control_server.hpp"
#include "hex.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace devsim::config {

// How the device answers the start of a channel scan.
enum class ScanStartReply {
    normal,           // a status report of state 1, and the scan runs
    ends_with_error,  // a status report of state 1, at once an error report [3, code]; no scan runs
    not_running,      // a status report of state 0; no scan runs
};

struct ConfigFaults {
    std::uint32_t drop_replies = 0;             // the next n answers are not sent
    std::uint32_t reply_delay_ms = 0;           // every answer this late
    std::map<std::uint8_t, std::uint8_t> error_codes;  // instruction -> code of every answer about it
    std::map<std::uint8_t, std::uint32_t> busy;        // instruction -> busy answers still to give
    std::vector<std::size_t> split_at;          // byte offsets at which each answer is cut
    std::uint32_t split_pause_ms = 20;          // between the pieces of a cut answer
    std::uint32_t frame_pause_ms = 0;           // between consecutive frames of one answer; 0: none
    Bytes junk;                                 // noise sent before each answer frame
    std::uint32_t bad_checksums = 0;            // the next n answers with a wrong check byte
    bool silent_heartbeats = false;             // reads of the heartbeat instruction go unanswered
    // Sets of these instructions are neither taken nor mentioned in the reply; the rest of their
    // frame is answered as usual.
    std::set<std::uint8_t> unanswered_sets;
    // Frames carrying sets still taken and answered as usual; at 0 the device takes and answers
    // nothing at all until the fault is cleared. None: the device never falls silent.
    std::optional<std::uint32_t> mute_after_set_frames;
    FramePlan frame_plan;                       // what happens to the frames heard next
    AnswerFaults answer_faults;                 // what happens to chosen answers still to come
    bool replies_one_by_one = false;            // a Batch request answered by one plain frame per entry
    ScanStartReply scan_start_reply = ScanStartReply::normal;
    std::uint8_t scan_start_error = 2;          // the code of the error that ends a scan at its start
    // The short forms some firmware sends in place of the long ones.
    bool short_base_info = false;               // BaseInfo in 6 bytes instead of 27
    bool short_link_test = false;               // the LoRaWAN link-test result without its leading 0
    bool short_scan_results = false;            // channel-scan results without their lowest and highest
};

// Applies a fault command (keys as in ConfigFaults, "error_codes" and "busy" keyed by two hex
// digits, "unanswered_sets" a list of two hex digits, "mute_after_set_frames" null to switch it
// off, "junk_hex" for junk, "frame_plan" a list of steps replacing the plan, "scan_start_reply"
// "normal", "ends_with_error" or "not_running", "answer_frame_faults" and "unasked_reports"
// lists replacing what is still to come of them, "clear": true to start from a well-behaved
// device). `sensor_channels` are the device's, of which its unasked reports are made. Checked
// whole first: an error text leaves the faults as they were.
std::optional<std::string> apply_fault_command(ConfigFaults& faults, const Json& command, std::size_t sensor_channels);
Json faults_json(const ConfigFaults& faults);

}  // namespace devsim::config
