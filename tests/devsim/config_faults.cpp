/*
 * Changes a set of faults from a JSON command and shows it as JSON again. apply_fault_command
 * edits a copy key by key and replaces the caller's faults only after the last check, so an early
 * return with an error text leaves them untouched. Keys absent from the command keep their value.
 * Plain counts and switches run through tables of member pointers, while the frame plan and the
 * answer faults go to their own readers. faults_json writes the same key names back, so a new
 * fault has to be added on both sides.
 */
#include "config_faults.hpp"

#include <algorithm>
#include <utility>

namespace devsim::config {
namespace {

// Serves both directions: names are looked up when a command is read, values when the faults are
// shown. faults_json uses its match without testing for the end, so each ScanStartReply value
// needs a row here.
constexpr std::pair<const char*, ScanStartReply> kScanStartReplies[]{
    {"normal", ScanStartReply::normal},
    {"ends_with_error", ScanStartReply::ends_with_error},
    {"not_running", ScanStartReply::not_running},
};

// Reads an unsigned count or time; the error names the key.
std::optional<std::string> read_count(const Json& command, const char* key, std::uint32_t& into) {
    const auto found = command.find(key);
    if (found == command.end()) return std::nullopt;
    // The range is checked before get, which narrows silently: 4294967296 would arrive as 0. Zero
    // itself is accepted. A Json made in code from a signed int is refused even when positive, as
    // the library does not class it as unsigned.
    if (!found->is_number_unsigned() || *found > 0xFFFFFFFFULL) return std::string(key) + " must be a positive number";
    into = found->get<std::uint32_t>();
    return std::nullopt;
}

// Collects the entries in a map of their own and moves it in at the end, so the given object
// replaces the former entries instead of adding to them, and {} empties the map. largest must fit
// in Count, since get narrows without a check: 255 for byte codes, 0xFFFFFFFF for 32-bit counts.
template <class Count>
std::optional<std::string> read_instruction_map(const Json& command, const char* key, std::uint64_t largest,
                                                std::map<std::uint8_t, Count>& into) {
    const auto found = command.find(key);
    if (found == command.end()) return std::nullopt;
    const std::string error = std::string(key) + " maps instructions (two hex digits) to numbers up to " + std::to_string(largest);
    if (!found->is_object()) return error;
    std::map<std::uint8_t, Count> values;
    for (const auto& [name, value] : found->items()) {
        const auto instr = byte_from_hex(name);
        if (!instr || !value.is_number_unsigned() || value > largest) return error;
        values[*instr] = value.template get<Count>();
    }
    into = std::move(values);
    return std::nullopt;
}

}  // namespace

// command must be a JSON object, or value() throws. sensor_channels matters to unasked_reports
// alone.
std::optional<std::string> apply_fault_command(ConfigFaults& faults, const Json& command, std::size_t sensor_channels) {
    // The other keys of a clearing command still apply, on top of the defaults: clear together
    // with drop_replies 2 leaves just that one fault.
    ConfigFaults next = command.value("clear", false) ? ConfigFaults{} : faults;
    // Each row ties a key to the 32-bit field it fills; another plain count needs a row here and a
    // line in faults_json.
    constexpr std::pair<const char*, std::uint32_t ConfigFaults::*> counts[]{
        {"drop_replies", &ConfigFaults::drop_replies},
        {"reply_delay_ms", &ConfigFaults::reply_delay_ms},
        {"split_pause_ms", &ConfigFaults::split_pause_ms},
        {"frame_pause_ms", &ConfigFaults::frame_pause_ms},
        {"bad_checksums", &ConfigFaults::bad_checksums},
    };
    for (const auto& [key, member] : counts) {
        if (auto error = read_count(command, key, next.*member)) return error;
    }
    if (auto error = read_instruction_map(command, "error_codes", 255, next.error_codes)) return error;
    if (auto error = read_instruction_map(command, "busy", 0xFFFFFFFF, next.busy)) return error;
    if (const auto unanswered = command.find("unanswered_sets"); unanswered != command.end()) {
        constexpr const char* error = "unanswered_sets must be a list of instructions (two hex digits)";
        if (!unanswered->is_array()) return error;
        std::set<std::uint8_t> instructions;
        for (const auto& name : *unanswered) {
            // The type is tested first because get<std::string> throws on a number.
            const auto instr = name.is_string() ? byte_from_hex(name.get<std::string>()) : std::nullopt;
            if (!instr) return error;
            instructions.insert(*instr);
        }
        // Replaces the former set, so an empty list switches the fault off; an instruction named
        // twice counts once.
        next.unanswered_sets = std::move(instructions);
    }
    if (const auto mute = command.find("mute_after_set_frames"); mute != command.end()) {
        // An absent key keeps the setting, null removes the limit and a number sets it. 0 is a
        // limit of its own, not another way to say off.
        if (!mute->is_null() && (!mute->is_number_unsigned() || *mute > 0xFFFFFFFFULL)) {
            return "mute_after_set_frames must be a number of frames, or null to switch it off";
        }
        next.mute_after_set_frames = mute->is_null() ? std::nullopt : std::optional(mute->get<std::uint32_t>());
    }
    if (const auto split = command.find("split_at"); split != command.end()) {
        // all_of holds for an empty list, so [] passes and removes all cuts.
        const auto offsets_valid = split->is_array() && std::all_of(split->begin(), split->end(), [](const Json& offset) {
            return offset.is_number_unsigned();
        });
        if (!offsets_valid) return "split_at must be a list of byte offsets";
        next.split_at = split->get<std::vector<std::size_t>>();
        // unique drops only equal neighbours, so sorting has to come first: 8, 3, 8 becomes 3, 8,
        // 8 and then 3, 8.
        std::sort(next.split_at.begin(), next.split_at.end());
        next.split_at.erase(std::unique(next.split_at.begin(), next.split_at.end()), next.split_at.end());
    }
    if (const auto junk = command.find("junk_hex"); junk != command.end()) {
        const auto bytes = junk->is_string() ? from_hex(junk->get<std::string>()) : std::nullopt;
        if (!bytes) return "junk_hex must be hex digits";
        next.junk = *bytes;
    }
    if (const auto plan = command.find("frame_plan"); plan != command.end()) {
        // This reader and the two below write into next, so whatever they changed before failing
        // is thrown away with the copy.
        if (auto error = read_frame_plan(*plan, next.frame_plan)) return error;
    }
    if (const auto chosen = command.find("answer_frame_faults"); chosen != command.end()) {
        if (auto error = read_answer_frame_faults(*chosen, next.answer_faults.frame_faults)) return error;
    }
    if (const auto reports = command.find("unasked_reports"); reports != command.end()) {
        if (auto error = read_unasked_reports(*reports, sensor_channels, next.answer_faults.unasked_reports)) return error;
    }
    if (const auto reply = command.find("scan_start_reply"); reply != command.end()) {
        // A value that is not a string matches no name in the table and gets the same error as an
        // unknown name.
        const auto name = reply->is_string() ? reply->get<std::string>() : std::string();
        const auto known = std::find_if(std::begin(kScanStartReplies), std::end(kScanStartReplies),
                                        [&](const auto& form) { return name == form.first; });
        if (known == std::end(kScanStartReplies)) return "scan_start_reply must be normal, ends_with_error or not_running";
        next.scan_start_reply = known->second;
    }
    if (const auto code = command.find("scan_start_error"); code != command.end()) {
        // Checked before narrowing to a byte, where 256 would turn into 0.
        if (!code->is_number_unsigned() || *code > 255) return "scan_start_error must be a byte, 0 to 255";
        next.scan_start_error = code->get<std::uint8_t>();
    }
    constexpr std::pair<const char*, bool ConfigFaults::*> switches[]{
        {"silent_heartbeats", &ConfigFaults::silent_heartbeats},
        {"short_base_info", &ConfigFaults::short_base_info},
        {"short_link_test", &ConfigFaults::short_link_test},
        {"short_scan_results", &ConfigFaults::short_scan_results},
        {"replies_one_by_one", &ConfigFaults::replies_one_by_one},
    };
    for (const auto& [key, member] : switches) {
        const auto found = command.find(key);
        if (found == command.end()) continue;
        // Numbers are not converted: 0 or 1 in place of false or true is an error.
        if (!found->is_boolean()) return std::string(key) + " must be true or false";
        next.*member = found->get<bool>();
    }
    // The one write to the caller's faults. A check added later belongs above it, or a refused
    // command would already have taken effect.
    faults = std::move(next);
    return std::nullopt;
}

Json faults_json(const ConfigFaults& faults) {
    // Starting from an object makes an empty map show as {}; a plain Json would show as null. JSON
    // keys are strings, so byte_hex turns each instruction into one.
    Json error_codes = Json::object();
    for (const auto& [instr, code] : faults.error_codes) error_codes[byte_hex(instr)] = code;
    Json busy = Json::object();
    for (const auto& [instr, count] : faults.busy) busy[byte_hex(instr)] = count;
    Json unanswered_sets = Json::array();
    for (const auto instr : faults.unanswered_sets) unanswered_sets.push_back(byte_hex(instr));
    const auto scan_start_reply = std::find_if(std::begin(kScanStartReplies), std::end(kScanStartReplies),
                                               [&](const auto& form) { return form.second == faults.scan_start_reply; });
    // The library builds an object here because each inner list is a pair that starts with a
    // string; one element of another shape would turn the whole into an array. A mute limit that
    // is off shows as null, the form a command uses for it, and both arms are wrapped in Json
    // because the conditional needs one type.
    return Json{{"drop_replies", faults.drop_replies},
                {"reply_delay_ms", faults.reply_delay_ms},
                {"error_codes", error_codes},
                {"busy", busy},
                {"split_at", faults.split_at},
                {"split_pause_ms", faults.split_pause_ms},
                {"frame_pause_ms", faults.frame_pause_ms},
                {"junk_hex", to_hex(faults.junk)},
                {"bad_checksums", faults.bad_checksums},
                {"silent_heartbeats", faults.silent_heartbeats},
                {"unanswered_sets", unanswered_sets},
                {"mute_after_set_frames", faults.mute_after_set_frames ? Json(*faults.mute_after_set_frames) : Json(nullptr)},
                {"short_base_info", faults.short_base_info},
                {"short_link_test", faults.short_link_test},
                {"short_scan_results", faults.short_scan_results},
                {"frame_plan", frame_plan_json(faults.frame_plan)},
                {"answer_frame_faults", answer_frame_faults_json(faults.answer_faults.frame_faults)},
                {"unasked_reports", unasked_reports_json(faults.answer_faults.unasked_reports)},
                {"replies_one_by_one", faults.replies_one_by_one},
                {"scan_start_reply", scan_start_reply->first},
                {"scan_start_error", faults.scan_start_error}};
}

}  // namespace devsim::config
