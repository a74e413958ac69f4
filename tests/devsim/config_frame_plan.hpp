#pragma once
// What a slow device does to the frames it hears next, one step per frame, so a test can make
// one particular request late, lost or partly busy while the others are answered as usual.
// Steps are used strictly in order: only the first is looked at, and it waits for its frame.
#include "config_frames.hpp"
#include "control_server.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace devsim::config {

struct FrameStep {
    // The step waits for a frame with an entry about this instruction (a set of it or a read of
    // it, alone or in a Batch); none: the very next frame is its frame.
    std::optional<std::uint8_t> carrying;
    std::optional<std::uint32_t> delay_ms;  // the frame's answer this late, in place of reply_delay_ms
    bool lose = false;                      // the device does not hear the frame at all
    std::set<std::size_t> busy_entries;     // positions of the entries answered busy and not taken
};

using FramePlan = std::deque<FrameStep>;

// Reads a list of steps such as {"carrying":"1C","delay_ms":300,"lose":false,"busy_entries":[0]},
// every member optional; the error names the bad member.
std::optional<std::string> read_frame_plan(const Json& steps, FramePlan& into);
// The steps in the form they are given, members that change nothing left out.
Json frame_plan_json(const FramePlan& plan);

// The first step when the frame with these entries is its frame, taken off the plan; none when
// the frame is answered as usual and the plan stays as it is.
std::optional<FrameStep> take_step_for(FramePlan& plan, std::span<const Entry> entries);

}  // namespace devsim::config
