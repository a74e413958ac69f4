/*
 * Plays a configurable device: control commands load a profile, set faults and trigger reports,
 * while received bytes are cut into frames and answered from the loaded state. A frame passes the
 * line, standby and mute checks, then its step of the frame plan, then entry by entry through the
 * injected errors to the device state, and reply() applies the faults that concern the answer as a
 * whole. What goes out runs through one queue ordered by time. Delayed work remembers a generation
 * number and does nothing once that number has moved on, so code that replaces the device or its
 * scan has to raise it.
 */
#include "config_module.hpp"

#include "config_bytes.hpp"

#include <algorithm>

namespace devsim {
namespace {

using config::Entry;
using config::kReply;

constexpr std::uint8_t kWake = 0x00;
constexpr std::uint8_t kReset = 0x04;
constexpr std::uint8_t kTest = 0x06;
constexpr std::uint8_t kSensorData = 0x54;
constexpr std::uint8_t kDataPush = 0x56;
constexpr std::uint8_t kChannelScan = 0x85;
constexpr std::uint8_t kTxNotify = 0x86;
constexpr std::uint8_t kOutputControl = 0xB5;
constexpr std::uint8_t kDevEui = 0x11;
constexpr std::uint8_t kBaseInfo = 0x07;
constexpr std::size_t kLongBaseInfo = 27;
constexpr std::size_t kLongLinkTestResult = 5;
// Types whose DataPush reports an event: infrared (7, 8), door (9), water leak (12).
constexpr std::uint8_t kEventReportTypes[]{7, 8, 9, 12};

const Json ok{{"ok", true}};

Entry reply_entry(std::uint8_t instr, std::uint8_t code) { return Entry{kReply, {instr, code}}; }

// The 27-byte form holds type, LoRaWAN (3), software (3) and protocol (3) versions, battery and
// region; the 6-byte form type, protocol major, software major and minor, region and battery.
Bytes short_base_info(const Bytes& long_form) {
    // With the type at 0 the versions start at 1, 4 and 7, which puts the battery at 10 and the
    // region at 11; the short form swaps those two. Data of fewer than 27 bytes pass unchanged.
    if (long_form.size() < kLongBaseInfo) return long_form;
    return {long_form[0], long_form[7], long_form[4], long_form[5], long_form[11], long_form[10]};
}

std::vector<Bytes> plain_frames(const std::vector<Entry>& entries) {
    std::vector<Bytes> frames;
    for (const auto& entry : entries) frames.push_back(config::build_frame(entry));
    return frames;
}

}  // namespace

// True means the command was dealt with and respond was called once, for failures too; false means
// it was not called and the command is left to others.
bool ConfigModule::handle(std::string_view op, const Json& command, const Respond& respond) {
    if (op == "config_profiles") {
        Json profiles = Json::array();
        for (const auto& name : config::config_profile_names()) {
            // The lookup is dereferenced unchecked, so each listed name must have a profile.
            profiles.push_back(Json{{"name", name}, {"device_type", config::config_profile(name)->device_type}});
        }
        respond(Json{{"ok", true}, {"profiles", profiles}});
    } else if (op == "config_load") {
        respond(load(command));
    } else if (op == "config_unload") {
        device_state_.reset();
        // The timer of a LoRaWAN test dereferences device_state_, so the generation has to move on
        // whenever the state is taken away.
        forget_pending();
        respond(ok);
    } else if (!op.starts_with("config_")) {
        // This comes before the test for a loaded profile, so that commands of other modules are
        // passed on and not answered with "no profile is loaded".
        return false;
    } else if (!device_state_) {
        respond(failure("no profile is loaded: config_load first"));
    } else if (op == "config_state") {
        respond(state());
    } else if (op == "config_clear_sets") {
        // Only the two records are emptied; the counters of requests, replies and heartbeats run
        // on.
        sets_.clear();
        set_frames_.clear();
        respond(ok);
    } else if (op == "config_set_value") {
        const auto key = config::key_from_text(command.value("key", ""));
        const auto bytes = from_hex(command.value("hex", ""));
        // A value put in this way adds nothing to sets_ or set_frames_, which hold what arrived in
        // frames.
        if (key && bytes) device_state_->set_value(*key, *bytes);
        respond(key && bytes ? ok : failure("config_set_value needs \"key\" (such as 1C or 40/1) and \"hex\""));
    } else if (op == "config_fault") {
        const auto error = config::apply_fault_command(faults_, command, device_state_->profile().sensor_channels);
        respond(error ? failure(*error) : Json{{"ok", true}, {"faults", config::faults_json(faults_)}});
    } else if (op == "config_timing") {
        respond(set_timing(command));
    } else if (op == "config_report") {
        respond(report(command));
    } else {
        return false;
    }
    return true;
}

// The command is checked in full before the first member changes, so a failed load leaves the
// device that was running, with its faults and counters.
Json ConfigModule::load(const Json& command) {
    const auto name = command.value("profile", "");
    auto profile = config::config_profile(name);
    if (!profile) return failure("unknown profile: " + name);
    // Left empty, the device hears frames at whatever rate the line has.
    std::optional<std::uint32_t> baud;
    if (const auto found = command.find("baud"); found != command.end()) {
        if (!found->is_number_unsigned() || *found == 0 || *found > 0xFFFFFFFFULL) return failure("baud must be a positive number");
        baud = found->get<std::uint32_t>();
    }
    if (const auto found = command.find("dev_eui"); found != command.end()) {
        const auto bytes = found->is_string() ? from_hex(found->get<std::string>()) : std::nullopt;
        if (!bytes || bytes->size() != 8) return failure("dev_eui must be 16 hex digits");
        // The address goes into the profile before the state is built from it, so the device
        // starts with it.
        profile->values[{kDevEui}] = *bytes;
    }
    forget_pending();
    // Scan timers compare scan_generation_ and the other timers generation_, so both must move on
    // for the former device to fall silent.
    ++scan_generation_;
    device_state_.emplace(std::move(*profile));
    baud_ = baud;
    // A new reader also drops a half received frame and sets the count of bad frames back to 0.
    reader_ = config::FrameReader{};
    faults_ = config::ConfigFaults{};
    timing_ = ConfigTiming{};
    sets_.clear();
    set_frames_.clear();
    scan_ = Scan{};
    requests_ = replies_ = dropped_replies_ = restarts_ = lorawan_tests_ = script_tests_ = scan_starts_ = 0;
    heartbeats_ = ignored_heartbeats_ = muted_frames_ = lost_frames_ = 0;
    const auto& loaded = device_state_->profile();
    return Json{{"ok", true}, {"profile", loaded.name}, {"device_type", loaded.device_type},
                {"heartbeat", byte_hex(loaded.heartbeat_instr)}};
}

// Needs a loaded profile, which handle() has made sure of.
Json ConfigModule::state() const {
    const auto& profile = device_state_->profile();
    Json values = Json::object();
    for (const auto& [key, bytes] : device_state_->values()) values[config::key_text(key)] = to_hex(bytes);
    Json sets = Json::array();
    for (const auto& set : sets_) {
        // A set refused by an injected error was not resolved to a key, so its key is null while
        // instruction, data and code are still given.
        sets.push_back(Json{{"key", set.key ? Json(config::key_text(*set.key)) : Json(nullptr)},
                            {"instr", byte_hex(set.instr)},
                            {"data", to_hex(set.data)},
                            {"code", set.code}});
    }
    Json frames = Json::array();
    for (const auto& frame : set_frames_) frames.push_back(to_hex(frame));
    Json output_controls = Json::array();
    for (const auto& control : device_state_->output_controls()) {
        output_controls.push_back({{"channel", control.channel}, {"action", control.action}, {"code", control.code}});
    }
    return Json{{"ok", true},
                {"profile", profile.name},
                {"device_type", profile.device_type},
                {"heartbeat", byte_hex(profile.heartbeat_instr)},
                {"values", values},
                {"sets", sets},
                {"set_frames", frames},
                {"outputs", device_state_->outputs()},
                {"output_controls", output_controls},
                {"counters", device_state_->counters().json()},
                {"requests", requests_},
                {"replies", replies_},
                {"dropped_replies", dropped_replies_},
                {"bad_frames", reader_.bad_frames()},
                {"heartbeats", heartbeats_},
                {"ignored_heartbeats", ignored_heartbeats_},
                {"muted_frames", muted_frames_},
                {"lost_frames", lost_frames_},
                {"restarts", restarts_},
                {"link_tests", Json{{"lorawan", lorawan_tests_}, {"script", script_tests_}}},
                {"scanning", scan_.running},
                {"scan_round", scan_.round},
                {"scan_starts", scan_starts_},
                {"faults", config::faults_json(faults_)}};
}

Json ConfigModule::set_timing(const Json& command) {
    // Changes go into a copy, so a bad value in the last member does not leave the earlier ones in
    // force.
    ConfigTiming next = timing_;
    constexpr std::pair<const char*, std::uint32_t ConfigTiming::*> fields[]{
        {"link_test_ms", &ConfigTiming::link_test_ms},
        {"script_step_ms", &ConfigTiming::script_step_ms},
        {"scan_report_ms", &ConfigTiming::scan_report_ms},
    };
    for (const auto& [key, member] : fields) {
        const auto found = command.find(key);
        // A member not given keeps its present value.
        if (found == command.end()) continue;
        if (!found->is_number_unsigned() || *found > 600000) return failure(std::string(key) + " must be 0 to 600000 ms");
        next.*member = found->get<std::uint32_t>();
    }
    timing_ = next;
    return ok;
}

// Sends something the application did not ask for. The frames bypass reply(), so dropped replies,
// bad checksums, junk and splits do not touch them, and they count neither as requests nor as
// replies. Needs a loaded profile.
Json ConfigModule::report(const Json& command) {
    auto& device = *device_state_;
    const auto& profile = device.profile();
    const auto kind = command.value("kind", "");
    std::vector<Entry> entries;
    if (kind == "sensor") {
        if (profile.sensor_channels == 0) return failure("this profile has no sensor channels");
        if (const auto values = command.find("values"); values != command.end()) {
            if (!values->is_array() || values->size() > profile.sensor_channels ||
                !std::all_of(values->begin(), values->end(), [](const Json& value) { return value.is_number(); })) {
                return failure("values must be a list of numbers, one per sensor channel at most");
            }
            // A list shorter than the number of channels sets the first ones; the rest are not
            // touched.
            for (std::uint16_t channel = 0; channel < values->size(); ++channel) {
                device.set_sensor_value(channel, (*values)[channel].get<float>());
            }
        }
        entries = device.read(kSensorData, 0);
    } else if (kind == "event") {
        if (std::find(std::begin(kEventReportTypes), std::end(kEventReportTypes), profile.device_type) ==
            std::end(kEventReportTypes)) {
            return failure("this profile reports no events");
        }
        // Any number but 0 becomes 1, so a value of 5 is reported as 1.
        const auto value = static_cast<std::uint8_t>(command.value("value", 1) != 0);
        entries.push_back(Entry{kDataPush, {3, profile.device_type, 0, value}});
    } else if (kind == "rtu_packet") {
        if (!profile.rtu) return failure("this profile is no RTU");
        std::vector<std::uint16_t> analogs;
        std::vector<std::uint8_t> inputs;
        // Fills a list from an optional member: a missing one is fine and leaves it empty, a wrong
        // one gives false. The cast takes its type from the list, so one helper serves both
        // widths.
        const auto read_list = [&](const char* key, auto& list, unsigned max) {
            const auto found = command.find(key);
            if (found == command.end()) return true;
            if (!found->is_array()) return false;
            for (const auto& value : *found) {
                if (!value.is_number_unsigned() || value.get<unsigned>() > max) return false;
                list.push_back(static_cast<std::remove_reference_t<decltype(list[0])>>(value.get<unsigned>()));
            }
            return true;
        };
        // The order matters: the live values are handed to the device only when both lists were
        // read, so bad inputs do not let good analogs through.
        if (!read_list("analogs", analogs, 0xFFFF) || !read_list("inputs", inputs, 1) ||
            !device.set_rtu_live_values(analogs, inputs)) {
            return failure("analogs (0 to 65535) and inputs (0 or 1) are lists of at most one value per slot");
        }
        entries.push_back(device.live_data());
    } else if (kind == "tx_notify") {
        const auto port = command.value("port", 2U);
        const auto length = command.value("length", 11U);
        if (port > 255 || length > 255) return failure("port and length are bytes, 0 to 255");
        Bytes data{static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(length),
                   static_cast<std::uint8_t>(command.value("ack", false))};
        if (const auto next = command.find("next_heartbeat_ms"); next != command.end()) {
            if (!next->is_number_unsigned() || *next > 0xFFFFFFFFULL) return failure("next_heartbeat_ms must be 0 to 4294967295");
            // The data are 3 bytes without the next heartbeat and 7 with it: 5000 ms adds 00 00 13
            // 88, high byte first.
            config::put_be(data, next->get<std::uint32_t>(), 4);
        }
        // Counted after the last check, so a refused command does not change the counter.
        ++device.counters().tx;
        entries.push_back(Entry{kTxNotify, data});
    } else if (kind == "heartbeat") {
        entries = device.read(profile.heartbeat_instr, 0);
    } else if (kind == "scan_end") {
        if (!scan_.running) return failure("no channel scan runs");
        const auto error = command.find("error");
        // Checked before the scan is stopped, so a bad error value leaves it running.
        if (error != command.end() && (!error->is_number_unsigned() || *error > 255)) return failure("error must be a byte, 0 to 255");
        scan_.running = false;
        // The scan's next step is already waiting in a timer; the new number makes it return
        // without a result.
        ++scan_generation_;
        // The device ends its scan by an error report, or by a status report of state 0.
        if (error != command.end()) {
            entries.push_back(Entry{kChannelScan, {3, error->get<std::uint8_t>()}});
        } else {
            // The round goes low byte first: round 258 is sent as 02 01.
            entries.push_back(Entry{kChannelScan,
                                    {0, 0, scan_.channel, scan_.sf, static_cast<std::uint8_t>(scan_.round),
                                     static_cast<std::uint8_t>(scan_.round >> 8)}});
        }
    } else {
        return failure("kind must be sensor, event, rtu_packet, tx_notify, heartbeat or scan_end");
    }
    // Each entry goes out in a frame of its own, never as a Batch.
    send_frames(plain_frames(entries));
    return ok;
}

void ConfigModule::on_received(std::span<const std::uint8_t> bytes) {
    // Bytes that come while no profile is loaded are not kept for a later one.
    if (!device_state_) return;
    reader_.push(bytes);
    while (auto frame = reader_.next()) {
        // What arrives at another rate is noise to a real device.
        if (!line_matches() || (standing_by_ && standing_by_())) continue;
        // A muted device takes nothing, not even the next step of its frame plan.
        if (muted()) {
            ++muted_frames_;
            continue;
        }
        answer(*frame);
    }
}

// With a rate set, a line whose settings are not known counts as not matching.
bool ConfigModule::line_matches() const {
    if (!baud_) return true;
    const auto settings = device_.line_settings();
    return settings && settings->baud == *baud_;
}

// Answers one heard frame. The frame plan is asked first, then the heartbeat fault, then the
// entries are answered in order; a single instruction is treated as a request of one entry, so
// that both kinds take the same path.
void ConfigModule::answer(const config::Frame& frame) {
    const bool batch = frame.instr == config::kBatch;
    const auto request = batch ? config::split_batch_request(frame.data)
                               : config::BatchRequest{{Entry{frame.instr, frame.data}}, std::nullopt};
    // Taking the step here uses it up even if the frame is then ignored as a silent heartbeat.
    // Without a step the default one applies, which loses, delays and refuses nothing.
    const auto step = config::take_step_for(faults_.frame_plan, request.entries).value_or(config::FrameStep{});
    // A lost frame was never heard: it is no request and no set frame, so it does not count
    // toward mute_after_set_frames either.
    if (step.lose) {
        ++lost_frames_;
        return;
    }
    ++requests_;
    // Only a read in a frame of its own counts as a heartbeat; the same read inside a Batch is
    // answered like any other and is not silenced.
    const bool heartbeat_read = !batch && frame.instr == config::kRead && !frame.data.empty() &&
                                frame.data[0] == device_state_->profile().heartbeat_instr;
    if (heartbeat_read && faults_.silent_heartbeats) {
        ++ignored_heartbeats_;
        return;
    }
    if (heartbeat_read) ++heartbeats_;
    // Counts the sets of each instruction within this frame alone, so that device.write() is told
    // which one in the row it gets. It starts anew with the next frame.
    std::map<std::uint8_t, std::size_t> writes;
    bool carried_set = false;
    std::vector<Entry> answers;
    for (std::size_t position = 0; position < request.entries.size(); ++position) {
        const auto entry_answers =
            answer_entry(request.entries[position], step.busy_entries.contains(position), writes, carried_set);
        answers.insert(answers.end(), entry_answers.begin(), entry_answers.end());
    }
    // The entries before the unreadable one have been carried out and answered; this error comes
    // last and stands for the rest of the batch.
    if (request.undecodable) answers.push_back(reply_entry(*request.undecodable, config::kInvalidParameter));
    // Once per frame, however many sets it carried.
    if (carried_set) note_set_frame(frame.raw);
    // Answered one by one, the plain frames are still one answer to drop_replies, bad_checksums,
    // split_at and the answer faults, as the frames of a sensor read are.
    const bool as_batch = batch && !faults_.replies_one_by_one;
    // A step's delay replaces the general one, even when it is 0.
    reply(as_batch ? config::build_batch_frames(answers) : plain_frames(answers),
          std::chrono::milliseconds(step.delay_ms.value_or(faults_.reply_delay_ms)), request.entries);
}

// The frame's answer still goes out when it is the last before the device falls silent.
void ConfigModule::note_set_frame(const Bytes& raw) {
    set_frames_.push_back(raw);
    // An empty optional compares less than 0, so nothing is counted down when no limit is set, and
    // a limit that has reached 0 stays there.
    if (faults_.mute_after_set_frames > 0U) --*faults_.mute_after_set_frames;
}

// A busy entry of the frame plan is busy whatever else is set for its instruction, and leaves
// the busy counts as they are.
std::optional<Entry> ConfigModule::injected_error(std::uint8_t instr, bool planned_busy) {
    if (planned_busy) return reply_entry(instr, config::kBusy);
    if (const auto code = faults_.error_codes.find(instr); code != faults_.error_codes.end()) {
        return reply_entry(instr, code->second);
    }
    if (const auto busy = faults_.busy.find(instr); busy != faults_.busy.end() && busy->second > 0) {
        --busy->second;
        return reply_entry(instr, config::kBusy);
    }
    return std::nullopt;
}

// Gives the entries to answer with; an empty list means silence. Sets carried_set when the entry
// counts as a set, and leaves it as it was otherwise.
std::vector<Entry> ConfigModule::answer_entry(const Entry& entry, bool planned_busy,
                                              std::map<std::uint8_t, std::size_t>& writes, bool& carried_set) {
    auto& device = *device_state_;
    const bool read = entry.instr == config::kRead;
    // Faults are looked up by this, so an error set for 1C strikes a read of 1C as well as a set
    // of it.
    const std::uint8_t subject = config::subject_of(entry);
    // These change no stored value by a set, so they are not noted in sets_ and do not make the
    // frame a set frame.
    const bool command = read || entry.instr == kReset || entry.instr == kTest || entry.instr == kChannelScan ||
                         entry.instr == kOutputControl;
    // Such a set is neither written nor noted in sets_, but its frame still counts as a set frame.
    // It returns before injected_error(), so a busy count is not used up by it.
    if (!planned_busy && !command && faults_.unanswered_sets.contains(entry.instr)) {
        carried_set = true;
        return {};
    }
    // A refused set is noted with its code and counts as a set frame, as a taken one does.
    if (const auto error = injected_error(subject, planned_busy)) {
        if (!command) {
            // reply_entry() puts the code behind the instruction, so data[1] is the code the
            // application is told.
            sets_.push_back(config::SetRecord{std::nullopt, entry.instr, entry.data, error->data[1]});
            carried_set = true;
        }
        return {*error};
    }
    if (read) {
        if (subject == kWake) return {reply_entry(kWake, config::kOk)};
        // A read without data has the read instruction itself as its subject, so it has not been
        // taken for a wake above.
        if (entry.data.empty()) return {reply_entry(config::kRead, config::kInvalidParameter)};
        // A read that names no index is taken as one of index 0.
        auto answers = device.read(subject, entry.data.size() >= 2 ? entry.data[1] : 0);
        if (answers.empty()) return {reply_entry(subject, config::kUnsupported)};
        if (subject == kBaseInfo && faults_.short_base_info) {
            for (auto& answer : answers) answer.data = short_base_info(answer.data);
        }
        return answers;
    }
    switch (entry.instr) {
        case kReset:
            // No answer: the device is gone for a moment.
            if (entry.data.size() == 1 && entry.data[0] <= 1) restart(entry.data[0] == 1);
            return {};
        case kTest:
            if (entry.data.size() == 1 && entry.data[0] == 0) {
                // The result follows from a timer as a frame of its own, so the request itself
                // gets no answer.
                run_lorawan_test();
                return {};
            }
            if (entry.data.size() == 1 && entry.data[0] == 1) {
                run_script_test();
                return {};
            }
            return {reply_entry(kTest, config::kInvalidParameter)};
        case kChannelScan:
            return channel_scan(entry.data);
        case kOutputControl: {
            const auto code = entry.data.size() == 4 ? device.switch_output(entry.data[0], entry.data[1])
                                                      : config::kInvalidParameter;
            std::vector<Entry> answers{reply_entry(kOutputControl, code)};
            // The new output state follows as live data, as after any change of an output.
            if (code == config::kOk) answers.push_back(device.live_data());
            return answers;
        }
        default: {
            // The second argument is the number of sets of this instruction already written in the
            // frame: 0 for the first, since a new map entry starts at 0, then 1. Whatever code
            // comes back, the record is kept and the code is sent.
            const auto record = device.write(entry, writes[entry.instr]++);
            sets_.push_back(record);
            carried_set = true;
            return {reply_entry(entry.instr, record.code)};
        }
    }
}

// The first data byte picks start (1), stop (2) or a question for the state (3). Starting and
// asking are answered by a status; the results come later from scan_step().
std::vector<Entry> ConfigModule::channel_scan(std::span<const std::uint8_t> data) {
    const auto status = [this](bool running) {
        return Entry{kChannelScan,
                     {0, static_cast<std::uint8_t>(running ? 1 : 0), scan_.channel, scan_.sf,
                      static_cast<std::uint8_t>(scan_.round), static_cast<std::uint8_t>(scan_.round >> 8)}};
    };
    if (data.empty()) return {Entry{kChannelScan, {3, 2}}};
    switch (data[0]) {
        case 1: {
            ++scan_starts_;
            // Four bytes follow the 1: first and last channel, then first and last sf. Equal
            // bounds are allowed and give a range of one. A start refused here was counted, but
            // leaves a running scan as it is.
            if (data.size() != 5 || data[1] > data[2] || data[3] > data[4]) return {Entry{kChannelScan, {3, 2}}};
            // A start the device will not run still ends the scan that ran before it.
            const auto scan = ++scan_generation_;
            // The scan begins at the lower bounds in round 0 and is not marked running yet, so the
            // two fault replies below leave it stopped.
            scan_ = Scan{data[1], data[2], data[3], data[4], data[1], data[3], 0, false};
            switch (faults_.scan_start_reply) {
                case config::ScanStartReply::ends_with_error:
                    // The status claims a running scan and the error ends it at once; no timer is
                    // started.
                    return {status(true), Entry{kChannelScan, {3, faults_.scan_start_error}}};
                case config::ScanStartReply::not_running:
                    return {status(false)};
                case config::ScanStartReply::normal:
                    break;
            }
            scan_.running = true;
            loop_.after(std::chrono::milliseconds(timing_.scan_report_ms), [this, scan] { scan_step(scan); });
            return {status(true)};
        }
        case 2:
            // Stopping is not answered.
            scan_.running = false;
            // A timer may still be waiting. Were only the flag cleared, a new start before it
            // fired would give that scan two chains of steps.
            ++scan_generation_;
            return {};
        case 3:
            return {status(scan_.running)};
        default:
            return {Entry{kChannelScan, {3, 2}}};
    }
}

// Sends the result for the present channel and sf, moves to the next pair and sets its own timer
// again. It has no last round: the chain ends when the scan is stopped, ended or replaced.
void ConfigModule::scan_step(std::uint64_t scan) {
    if (scan != scan_generation_ || !scan_.running) return;
    const auto round_low = static_cast<std::uint8_t>(scan_.round);
    const auto round_high = static_cast<std::uint8_t>(scan_.round >> 8);
    // A quieter channel the higher its number: -90 dBm on the first, down to -119.
    const auto rssi = static_cast<std::uint8_t>(-90 - scan_.channel % 30);
    // The long form carries the lowest and highest level before the average; the short one only the average.
    Bytes result{1, round_low, round_high, scan_.channel, scan_.sf};
    if (!faults_.short_scan_results) {
        result.push_back(static_cast<std::uint8_t>(rssi - 3));
        result.push_back(static_cast<std::uint8_t>(rssi + 3));
    }
    result.push_back(rssi);
    send_frames({config::build_frame(kChannelScan, result)});
    // The sf runs fastest. For channels 3 to 4 and sf 7 to 8 the pairs are 3/7, 3/8, 4/7 and 4/8;
    // then the round is reported and the next begins at 3/7.
    if (scan_.sf < scan_.sf_end) {
        ++scan_.sf;
    } else if (scan_.channel < scan_.channel_end) {
        scan_.sf = scan_.sf_start;
        ++scan_.channel;
    } else {
        // The round bytes were taken before the count goes up, so this report carries the same
        // round as the results it closes.
        send_frames({config::build_frame(kChannelScan, std::vector<std::uint8_t>{2, round_low, round_high, scan_.channel_start,
                                                                                 scan_.channel_end, scan_.sf_start,
                                                                                 scan_.sf_end})});
        ++scan_.round;
        scan_.channel = scan_.channel_start;
        scan_.sf = scan_.sf_start;
    }
    loop_.after(std::chrono::milliseconds(timing_.scan_report_ms), [this, scan] { scan_step(scan); });
}

void ConfigModule::run_lorawan_test() {
    ++lorawan_tests_;
    loop_.after(std::chrono::milliseconds(timing_.link_test_ms), [this, generation = generation_] {
        // This must come before device_state_ is used: after an unload there is no state to look
        // into.
        if (generation != generation_) return;
        auto& device = *device_state_;
        const auto result = device.values().find({kTest, 0});
        // Without a stored result nothing is sent, and the counters below do not move.
        if (result == device.values().end()) return;
        ++device.counters().tx;
        ++device.counters().rx;
        // A copy, so that cutting it to the short form does not change the stored value.
        Bytes data = result->second;
        // The short form leaves out the leading 0 that marks a LoRaWAN result.
        if (faults_.short_link_test && data.size() == kLongLinkTestResult) data.erase(data.begin());
        send_frames({config::build_frame(kTest, data)});
    });
}

// Each enabled slot reports what it sent, then what came back (nothing: no answer).
void ConfigModule::run_script_test() {
    ++script_tests_;
    // The reports are built at once, so a set that arrives while they are going out does not
    // change them.
    std::vector<Bytes> reports;
    for (const auto& exchange : device_state_->script_exchanges()) {
        for (const std::uint8_t direction : {std::uint8_t{0}, std::uint8_t{1}}) {
            Bytes data{1, exchange.slot, exchange.port, direction};
            const auto& payload = direction == 0 ? exchange.sent : exchange.received;
            data.insert(data.end(), payload.begin(), payload.end());
            reports.push_back(config::build_frame(kTest, data));
        }
    }
    for (std::size_t step = 0; step < reports.size(); ++step) {
        // With a step of 50 ms and two slots the four reports leave at 50, 100, 150 and 200 ms.
        // Each has its own timer, and a restart in between silences those still waiting.
        loop_.after(std::chrono::milliseconds(timing_.script_step_ms * (step + 1)),
                    [this, frame = reports[step], generation = generation_] {
                        if (generation == generation_) send_frames({frame});
                    });
    }
}

// Drops delayed answers and running tests and ends the scan. The records of sets, the faults and
// the timing are not touched here, so a test can still look at them after the restart.
void ConfigModule::restart(bool factory) {
    forget_pending();
    ++scan_generation_;
    ++restarts_;
    scan_.running = false;
    if (factory) {
        device_state_->factory_reset();
    } else {
        device_state_->restart();
    }
}

// Sends the frames that together answer one request, after applying the faults for whole answers.
// A request that gets no answer returns at once and uses up none of them.
void ConfigModule::reply(const std::vector<Bytes>& frames, EventLoop::Clock::duration delay,
                         std::span<const Entry> request) {
    if (frames.empty()) return;
    // Taken before the drop is looked at, so a dropped answer still uses up the answer faults that
    // were due for it.
    const auto due = config::take_due(faults_.answer_faults, request);
    // The report is the device's own: it goes out whatever becomes of the answer behind it.
    for (const auto& report : due.unasked_reports) {
        send_frames(config::report_frames(plain_frames(device_state_->read(kSensorData, 0)), report), delay);
    }
    if (faults_.drop_replies > 0) {
        --faults_.drop_replies;
        ++dropped_replies_;
        return;
    }
    ++replies_;
    const bool bad_checksums = faults_.bad_checksums > 0;
    // One count covers the whole answer, however many frames it has.
    if (bad_checksums) --faults_.bad_checksums;
    Bytes wire;
    // Byte offset -> the pause in front of the bytes from there: between the frames, and at the cuts.
    std::map<std::size_t, std::uint32_t> pauses;
    for (const auto& frame : config::shape_frames(frames, due.frame_faults, bad_checksums)) {
        // The pause is noted before the junk is added, so junk arrives together with the frame it
        // precedes and not with the one before. The first frame has no pause in front.
        if (!wire.empty() && faults_.frame_pause_ms > 0) pauses[wire.size()] = faults_.frame_pause_ms;
        wire.insert(wire.end(), faults_.junk.begin(), faults_.junk.end());
        wire.insert(wire.end(), frame.begin(), frame.end());
    }
    if (wire.empty()) return;
    // Cuts count from the first byte of the whole answer, junk included. A cut at 0 or beyond the
    // end would leave an empty piece and is passed over.
    for (const auto cut : faults_.split_at) {
        // Where a cut falls between two frames the longer pause holds; the two are not added.
        if (cut > 0 && cut < wire.size()) pauses[cut] = std::max(pauses[cut], faults_.split_pause_ms);
    }
    std::size_t start = 0;
    // The map gives the offsets in rising order, so each piece starts where the last one ended.
    // For 10 bytes cut at 4 with a pause of 50 ms, bytes 0 to 3 leave at the due time and bytes 4
    // to 9 at least 50 ms later.
    for (const auto& [cut, pause] : pauses) {
        send_after(delay, Bytes(wire.begin() + static_cast<std::ptrdiff_t>(start), wire.begin() + static_cast<std::ptrdiff_t>(cut)));
        // The pause works by moving the time the line is free, which the next send_after() will
        // not go below.
        line_free_at_ += std::chrono::milliseconds(pause);
        start = cut;
    }
    send_after(delay, Bytes(wire.begin() + static_cast<std::ptrdiff_t>(start), wire.end()));
}

// The frames are joined into one piece, so nothing queued elsewhere can come between them.
void ConfigModule::send_frames(const std::vector<Bytes>& frames, EventLoop::Clock::duration delay) {
    Bytes wire;
    for (const auto& frame : frames) wire.insert(wire.end(), frame.begin(), frame.end());
    if (!wire.empty()) send_after(delay, std::move(wire));
}

void ConfigModule::send_after(EventLoop::Clock::duration delay, Bytes bytes) {
    // Nothing overtakes what was queued before: after an answer due in 300 ms, one without delay
    // waits for it. The times in the outbox therefore never fall, and send_due() needs to look at
    // the front only.
    const auto at = std::max(EventLoop::Clock::now() + delay, line_free_at_);
    line_free_at_ = at;
    outbox_.push_back(Outgoing{at, std::move(bytes)});
    // Otherwise the timer of an earlier piece is waiting and sends this one in its turn.
    if (outbox_.size() == 1) send_due();
}

// Sends what is due and, if something is left, sets one timer for the new front. While the outbox
// holds anything, that timer is the only one at work on it.
void ConfigModule::send_due() {
    const auto now = EventLoop::Clock::now();
    while (!outbox_.empty() && outbox_.front().at <= now) {
        device_.send(outbox_.front().bytes);
        outbox_.pop_front();
    }
    if (outbox_.empty()) return;
    loop_.after(outbox_.front().at - now, [this, generation = generation_] {
        if (generation == generation_) send_due();
    });
}

// Another device, or the same one restarted: its timers find the number moved on and do
// nothing, and what it had still to send is lost.
void ConfigModule::forget_pending() {
    ++generation_;
    outbox_.clear();
}

}  // namespace devsim
