/*
 * Reads, stores and applies planned faults in a device's answers: frames damaged, dropped or cut,
 * and reports sent unasked. The read functions turn JSON into lists, and the json functions write
 * such lists back in the same form. For an answer, take_due picks the entries whose turn has come
 * and counts the others down; shape_frames and report_frames then turn the chosen entries into the
 * frames to send. Both kinds of entry share an AnswerChoice, which says which answer they wait
 * for.
 */
#include "config_answer_faults.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace devsim::config {
namespace {

// Used in both directions, for reading and writing, so a name that is written can be read again.
constexpr std::pair<const char*, FrameAction> kActions[]{
    {"damage", FrameAction::damage},
    {"drop", FrameAction::drop},
    {"cut", FrameAction::cut},
};

const char* action_name(FrameAction action) {
    // The result is used without a check for the end, so every FrameAction needs a row in
    // kActions.
    return std::find_if(std::begin(kActions), std::end(kActions), [&](const auto& named) { return named.second == action; })
        ->first;
}

// Reads one member of an answer choice; false when `member` is none of them. `count_member`
// is "answer" for a frame fault, "before_answer" for a report.
bool read_choice_member(const std::string& member, const char* count_member, const Json& value,
                        const std::string& where, AnswerChoice& choice, std::optional<std::string>& error) {
    if (member == count_member) {
        // Counting starts at 1, so 0 is refused, and the upper bound is the largest value that
        // fits the 32-bit field.
        if (!value.is_number_unsigned() || value == 0 || value > 0xFFFFFFFFULL) {
            error = where + " must be a number of answers, 1 for the next";
        } else {
            choice.answer = value.get<std::uint32_t>();
        }
    } else if (member == "carrying") {
        const auto instr = value.is_string() ? byte_from_hex(value.get<std::string>()) : std::nullopt;
        if (!instr) error = where + " must be an instruction (two hex digits)";
        // Set even on an error. That does no harm: the callers return the error and read_list then
        // drops the item.
        choice.carrying = instr;
    } else if (member == "repeat") {
        if (!value.is_boolean()) error = where + " must be true or false";
        choice.repeat = value.is_boolean() && value.get<bool>();
    } else {
        // The caller goes on to try its own members. True means the name was known, and error must
        // still be looked at.
        return false;
    }
    return true;
}

void put_choice(Json& json, const char* count_member, const AnswerChoice& choice) {
    json[count_member] = choice.answer;
    // Optional members are written only when set, so the output shows just what differs from a
    // plain choice.
    if (choice.carrying) json["carrying"] = byte_hex(*choice.carrying);
    if (choice.repeat) json["repeat"] = true;
}

std::optional<std::string> read_frame_fault(const Json& json, const std::string& name, AnswerFrameFault& fault) {
    if (!json.is_object()) return name + " must be an object";
    if (!json.contains("frame") || !json.contains("action")) return name + " needs frame and action";
    for (const auto& [member, value] : json.items()) {
        const std::string where = name + "." + member;
        std::optional<std::string> error;
        if (read_choice_member(member, "answer", value, where, fault.choice, error)) {
            if (error) return error;
        } else if (member == "frame") {
            if (!value.is_number_unsigned()) return where + " must be a frame position, 0 for the first";
            fault.frame = value.get<std::size_t>();
        } else if (member == "action") {
            const auto text = value.is_string() ? value.get<std::string>() : std::string();
            const auto known = std::find_if(std::begin(kActions), std::end(kActions),
                                            [&](const auto& named) { return text == named.first; });
            if (known == std::end(kActions)) return where + " must be damage, drop or cut";
            fault.action = known->second;
        } else if (member == "keep") {
            if (!value.is_number_unsigned() || value == 0) return where + " must be a number of bytes, at least 1";
            fault.keep = value.get<std::size_t>();
        } else {
            return where + " is no member: answer, carrying, repeat, frame, action or keep";
        }
    }
    // Checked after the loop, when the action is known whichever order the members came in.
    if (json.contains("keep") && fault.action != FrameAction::cut) return name + ".keep is only for the action cut";
    return std::nullopt;
}

std::optional<std::string> read_report(const Json& json, const std::string& name, std::size_t sensor_channels,
                                       UnaskedReport& report) {
    if (!json.is_object()) return name + " must be an object";
    for (const auto& [member, value] : json.items()) {
        const std::string where = name + "." + member;
        std::optional<std::string> error;
        if (read_choice_member(member, "before_answer", value, where, report.choice, error)) {
            if (error) return error;
        } else if (member == "frames") {
            if (value == "all") {
                // No set means every frame; report_frames relies on this.
                report.frames.reset();
                continue;
            }
            const auto positions_valid = value.is_array() && !value.empty() &&
                                         std::all_of(value.begin(), value.end(), [&](const Json& position) {
                                             // Positions count from 0: with 4 channels, 0 to 3 are
                                             // valid.
                                             return position.is_number_unsigned() && position < sensor_channels;
                                         });
            if (!positions_valid) {
                return where + " must be \"all\" or a list of channel positions below " + std::to_string(sensor_channels);
            }
            // A set drops repeats and sorts: [3,1,3] becomes 1 and 3, and the frames go out in
            // that order.
            report.frames = value.get<std::set<std::size_t>>();
        } else {
            return where + " is no member: before_answer, carrying, repeat or frames";
        }
    }
    return std::nullopt;
}

// Reads every element of `list` with `read` (element, its name, where it goes).
template <class Item, class Read>
std::optional<std::string> read_list(const Json& list, const char* key, std::vector<Item>& into, Read read) {
    if (!list.is_array()) return std::string(key) + " must be a list";
    // Elements gather here and replace `into` only once all have been read, so one bad element
    // leaves the old list as it was. Errors name the element, as in "answer_frame_faults[2]".
    std::vector<Item> items;
    for (std::size_t index = 0; index < list.size(); ++index) {
        Item item;
        if (auto error = read(list[index], std::string(key) + "[" + std::to_string(index) + "]", item)) return error;
        items.push_back(std::move(item));
    }
    into = std::move(items);
    return std::nullopt;
}

// Takes the items due for this answer off `pending` (keeping those that repeat) and moves the
// rest one answer closer.
template <class Item>
std::vector<Item> take_due_of(std::vector<Item>& pending, std::span<const Entry> request) {
    std::vector<Item> due;
    std::vector<Item> ahead;
    for (auto& item : pending) {
        auto& choice = item.choice;
        // An answer to a request without that instruction does not count: the item waits with its
        // number unchanged.
        if (choice.carrying && !carries(request, *choice.carrying)) {
            ahead.push_back(std::move(item));
        } else if (choice.answer > 1) {
            // An item with answer 3 goes to 2 and then 1 over two matching answers and is due at
            // the third. A repeating item stays at 1, so it is due at every matching answer from
            // then on.
            --choice.answer;
            ahead.push_back(std::move(item));
        } else {
            // Copied, not moved, because a repeating item is still needed for the waiting list.
            due.push_back(item);
            if (choice.repeat) ahead.push_back(std::move(item));
        }
    }
    pending = std::move(ahead);
    return due;
}

}  // namespace

std::optional<std::string> read_answer_frame_faults(const Json& list, std::vector<AnswerFrameFault>& into) {
    return read_list(list, "answer_frame_faults", into, read_frame_fault);
}

std::optional<std::string> read_unasked_reports(const Json& list, std::size_t sensor_channels,
                                                std::vector<UnaskedReport>& into) {
    // Refused up front because "all" would pass read_report even with no channels. An empty list
    // is still accepted, and a value that is no list gets its error from read_list.
    if (sensor_channels == 0 && list.is_array() && !list.empty()) return "unasked_reports: this profile has no sensor channels";
    return read_list(list, "unasked_reports", into, [&](const Json& json, const std::string& name, UnaskedReport& report) {
        return read_report(json, name, sensor_channels, report);
    });
}

Json answer_frame_faults_json(const std::vector<AnswerFrameFault>& faults) {
    Json list = Json::array();
    for (const auto& fault : faults) {
        Json json = Json::object();
        put_choice(json, "answer", fault.choice);
        json["frame"] = fault.frame;
        json["action"] = action_name(fault.action);
        // Written for a cut alone, since read_frame_fault refuses keep with other actions.
        if (fault.action == FrameAction::cut) json["keep"] = fault.keep;
        list.push_back(std::move(json));
    }
    return list;
}

Json unasked_reports_json(const std::vector<UnaskedReport>& reports) {
    Json list = Json::array();
    for (const auto& report : reports) {
        Json json = Json::object();
        put_choice(json, "before_answer", report.choice);
        json["frames"] = report.frames ? Json(*report.frames) : Json("all");
        list.push_back(std::move(json));
    }
    return list;
}

AnswerFaults take_due(AnswerFaults& faults, std::span<const Entry> request) {
    // Both lists are changed by the call, so it belongs once to each answer; a second call would
    // count the waiting items down twice.
    return AnswerFaults{take_due_of(faults.frame_faults, request), take_due_of(faults.unasked_reports, request)};
}

std::vector<Bytes> shape_frames(const std::vector<Bytes>& frames, std::span<const AnswerFrameFault> due,
                                bool every_check_wrong) {
    std::vector<Bytes> shaped;
    for (std::size_t position = 0; position < frames.size(); ++position) {
        // Work is done on a copy. Positions refer to the frames as passed in, so dropping frame 0
        // does not shift a fault meant for frame 1.
        Bytes frame = frames[position];
        bool damaged = every_check_wrong;
        bool dropped = false;
        std::optional<std::size_t> keep;
        for (const auto& fault : due) {
            if (fault.frame != position) continue;
            switch (fault.action) {
                case FrameAction::damage: damaged = true; break;
                case FrameAction::drop: dropped = true; break;
                // Of several cuts on one frame the shortest wins: keeps of 6 and 4 leave 4 bytes.
                case FrameAction::cut: keep = std::min(keep.value_or(fault.keep), fault.keep); break;
            }
        }
        // A drop outweighs damage and cuts on the same frame.
        if (dropped) continue;
        // Once only: two faults that each flipped the check byte would put it right again.
        if (damaged) frame[frame.size() - 3] ^= 0xFF;
        // A cut frame never ends: its trailer is not among what it keeps.
        if (keep) frame.resize(std::min(*keep, frame.size() - 2));
        shaped.push_back(std::move(frame));
    }
    return shaped;
}

std::vector<Bytes> report_frames(const std::vector<Bytes>& frames, const UnaskedReport& report) {
    if (!report.frames) return frames;
    std::vector<Bytes> chosen;
    for (const auto position : *report.frames) {
        // Positions beyond the frames given are skipped, so the result can be shorter than the
        // set, or empty.
        if (position < frames.size()) chosen.push_back(frames[position]);
    }
    return chosen;
}

}  // namespace devsim::config
