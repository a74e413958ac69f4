#pragma once
// What happens to chosen answers of the device, picked by their place among the answers still
// to come: one frame of an answer damaged, lost or cut off after its first bytes, and the
// device's own sensor report sent in front of an answer. A read of a per-channel sensor value
// is answered by one frame per channel and no frame carries a sequence number, so a test can
// make exactly one of those frames go wrong, or make one come unasked, and show that this
// costs that one answer and never a later one.
//
// Every answer the device gives to a request counts, also one that drop_replies keeps back;
// a request the device does not answer (a lost frame, an unanswered heartbeat, a restart) does
// not. Reports the device sends of its own accord are no answers.
#include "config_frames.hpp"
#include "control_server.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace devsim::config {

// Which answers a fault is for: the `answer`-th from now (1 the next), counting only the
// answers to frames carrying `carrying` (a set or a read of it, alone or in a Batch) when it is
// given; with `repeat`, that answer and every one after it.
struct AnswerChoice {
    std::uint32_t answer = 1;
    std::optional<std::uint8_t> carrying;
    bool repeat = false;
};

enum class FrameAction {
    damage,  // sent with a wrong check byte
    drop,    // not sent
    cut,     // only its first `keep` bytes sent, never its trailer; the rest of the answer at once behind them
};

struct AnswerFrameFault {
    AnswerChoice choice;
    std::size_t frame = 0;  // which frame of the answer, 0 the first; an answer without it is left as it is
    FrameAction action = FrameAction::damage;
    std::size_t keep = 3;   // what a cut frame keeps: by default its header and instruction
};

// The device's SensorData report, one frame per channel in channel order with the values it
// holds, sent just in front of the chosen answer.
struct UnaskedReport {
    AnswerChoice choice;
    std::optional<std::set<std::size_t>> frames;  // only the frames of these channels (0 the first); none: all
};

struct AnswerFaults {
    std::vector<AnswerFrameFault> frame_faults;
    std::vector<UnaskedReport> unasked_reports;
};

// Read a list such as [{"answer":1,"carrying":"54","frame":0,"action":"cut","keep":3}], or
// [{"before_answer":2,"repeat":true,"frames":[1]}] ("frames":"all" for every channel, the
// default); only "frame" and "action" are needed. A report's frames must be among the device's
// `sensor_channels`. The error names the bad member; nothing is taken then.
std::optional<std::string> read_answer_frame_faults(const Json& list, std::vector<AnswerFrameFault>& into);
std::optional<std::string> read_unasked_reports(const Json& list, std::size_t sensor_channels,
                                                std::vector<UnaskedReport>& into);
// What is still to come, in the form it is given, with the counts of the answers still ahead.
Json answer_frame_faults_json(const std::vector<AnswerFrameFault>& faults);
Json unasked_reports_json(const std::vector<UnaskedReport>& reports);

// Counts one answer to a frame with these entries and gives what is due for it; what is used
// up leaves the lists, what is still ahead comes one answer closer.
AnswerFaults take_due(AnswerFaults& faults, std::span<const Entry> request);

// The answer's frames as they go out with the frame faults due for it; with `every_check_wrong`
// (bad_checksums) every frame carries a wrong check byte, a damaged one too.
std::vector<Bytes> shape_frames(const std::vector<Bytes>& frames, std::span<const AnswerFrameFault> due,
                                bool every_check_wrong);

// The frames of a report: all of them, or only those at the positions chosen.
std::vector<Bytes> report_frames(const std::vector<Bytes>& frames, const UnaskedReport& report);

}  // namespace devsim::config
