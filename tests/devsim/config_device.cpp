/*
 * Keeps a simulated device's settings as byte strings in values_, keyed by instruction and index,
 * and answers reads and sets from them. A set passes check_set before write stores it; read hands
 * stored bytes back or, for a few instructions, builds the answer from the profile, the counters
 * or live state. The RTU parts work only when the profile has an rtu section, and their vectors
 * are sized once, in the constructor. Two reads change state: the lifecycle read can clear the
 * counters, and the live-data read uses up the output events that switch_output raised.
 */
#include "config_device.hpp"

#include "config_bytes.hpp"

#include <algorithm>

namespace devsim::config {
namespace {

constexpr std::uint8_t kDevType = 0x03;
constexpr std::uint8_t kModel = 0x09;
constexpr std::uint8_t kSwitch = 0x31;
constexpr std::uint8_t kPeriod = 0x32;
constexpr std::uint8_t kPort = 0x33;
constexpr std::uint8_t kScript = 0x30;
constexpr std::uint8_t kItermHeart = 0x34;
constexpr std::uint8_t kSensorPeriod = 0x50;
constexpr std::uint8_t kSensorData = 0x54;
constexpr std::uint8_t kDataPush = 0x56;
constexpr std::uint8_t kTest = 0x06;
constexpr std::uint8_t kLifecycle = 0x85;
constexpr std::uint8_t kPortLora = 2;
constexpr std::size_t kModelLength = 8;

// Instructions the device reports but never takes as a setting.
bool read_only(std::uint8_t instr) {
    // check_set refuses these even when values_ holds data for them, so stored answers such as
    // those for kTest change through set_value or a factory reset, not through write.
    return instr == 0x07 || instr == kModel || instr == kTest || instr == kItermHeart || instr == kSensorData ||
           instr == kDataPush || instr == 0x83 || instr == kLifecycle;
}

}  // namespace

Bytes LifecycleCounters::bytes() const {
    Bytes out;
    // Order and widths are the wire layout: seven 4-byte counts make 28 bytes, five 2-byte counts
    // 10, and two zero bytes fill up to 40. A braced list needs one element type, so the 32-bit
    // and 16-bit counts take separate loops.
    for (const auto value : {tx, tx_timeouts, rx, join_attempts, join_successes, active_seconds, low_power_seconds}) {
        put_be(out, value, 4);
    }
    for (const auto value : {hardware_resets, software_resets, watchdog_resets, factory_resets, clears}) put_be(out, value, 2);
    put_be(out, 0, 2);
    return out;
}

nlohmann::ordered_json LifecycleCounters::json() const {
    return {{"tx", tx},
            {"tx_timeouts", tx_timeouts},
            {"rx", rx},
            {"join_attempts", join_attempts},
            {"join_successes", join_successes},
            {"active_seconds", active_seconds},
            {"low_power_seconds", low_power_seconds},
            {"hardware_resets", hardware_resets},
            {"software_resets", software_resets},
            {"watchdog_resets", watchdog_resets},
            {"factory_resets", factory_resets},
            {"clears", clears}};
}

// values_ copies from profile_, not from the moved-from parameter, which works because the class
// declares profile_ first. profile_.values stays as it was, for factory_reset to return to.
ConfigDevice::ConfigDevice(ConfigProfile profile) : profile_(std::move(profile)), values_(profile_.values) {
    if (!profile_.rtu) return;
    outputs_.assign(profile_.rtu->output_slots.size(), 0);
    output_events_.assign(outputs_.size(), 0);
    // The slot number decides the start value, not the position in the list: slots {0, 2} start at
    // 12000 and 5000.
    for (const auto slot : profile_.rtu->analog_slots) analog_values_.push_back(slot < 2 ? 12000 : 5000);
    input_states_.assign(profile_.rtu->input_slots.size(), 0);
}

bool ConfigDevice::set_rtu_live_values(const std::vector<std::uint16_t>& analogs, const std::vector<std::uint8_t>& inputs) {
    // Both lengths are checked before either copy, so a refusal changes nothing. Shorter lists set
    // only the leading slots; the rest keep their values.
    if (!profile_.rtu || analogs.size() > analog_values_.size() || inputs.size() > input_states_.size()) return false;
    std::copy(analogs.begin(), analogs.end(), analog_values_.begin());
    std::copy(inputs.begin(), inputs.end(), input_states_.begin());
    return true;
}

// Stores the device type byte and then the big-endian single, so 21.5 becomes the type followed by
// 41 AC 00 00. This goes past check_set, which would refuse the instruction.
void ConfigDevice::set_sensor_value(std::uint16_t channel, float value) {
    Bytes data{profile_.device_type};
    const Bytes number = f32(value);
    data.insert(data.end(), number.begin(), number.end());
    values_[{kSensorData, channel}] = data;
}

std::vector<Entry> ConfigDevice::read(std::uint8_t instr, std::uint8_t index) {
    if (instr == kModel) {
        Bytes model(profile_.model.begin(), profile_.model.end());
        // Fills a shorter name with zero bytes and cuts a longer one.
        model.resize(kModelLength, 0);
        return {Entry{kModel, model}};
    }
    if (instr == kLifecycle) {
        // The answer is taken before the clear, so a read with index 1 still reports the old
        // counts. Afterwards every counter is zero except clears, which goes up by one and wraps
        // from 65535 to 0.
        Entry answer{kLifecycle, counters_.bytes()};
        if (index == 1) counters_ = LifecycleCounters{.clears = static_cast<std::uint16_t>(counters_.clears + 1)};
        return {answer};
    }
    if (instr == kItermHeart) {
        if (const auto heartbeat = script_heartbeat()) return {*heartbeat};
        return {};
    }
    if (instr == kDataPush) return profile_.rtu ? std::vector{live_data()} : std::vector<Entry>{};
    std::vector<Entry> answers;
    // The requested index plays no part here. Channels without a stored value are passed over, so
    // with values for channels 0 and 2 of three the answer has two entries.
    if (indexing_of(instr) == Indexing::sensor_channel) {
        for (std::uint16_t channel = 0; channel < profile_.sensor_channels; ++channel) {
            if (const auto found = values_.find({instr, channel}); found != values_.end()) {
                answers.push_back(Entry{instr, found->second});
            }
        }
        return answers;
    }
    // A single-valued instruction is kept at index 0, so it is found whatever index was asked for.
    const ValueKey key{instr, indexing_of(instr) == Indexing::single ? std::uint16_t{0} : std::uint16_t{index}};
    if (const auto found = values_.find(key); found != values_.end()) answers.push_back(Entry{instr, found->second});
    return answers;
}

// The order of the checks decides which code wins, and the length is settled before any data byte
// is read. key is filled before the last two checks, so a set refused for its device type or for a
// missing element still names that element in its record.
std::uint8_t ConfigDevice::check_set(const Entry& set, std::optional<ValueKey>& key, std::size_t occurrence) const {
    const auto& data = set.data;
    const bool held = std::any_of(values_.begin(), values_.end(), [&](const auto& value) { return value.first.instr == set.instr; });
    if (read_only(set.instr) || !held) return kUnsupported;
    const auto length = request_data_length(set.instr);
    // A script's first byte counts the bytes behind it, so 03 01 AA BB passes with size 4. Two
    // bytes are the least, because data[1] is read as the slot below.
    if (set.instr == kScript ? data.size() < 2 || data[0] + std::size_t{1} != data.size() : data.size() != length) {
        return kInvalidParameter;
    }
    switch (indexing_of(set.instr)) {
        case Indexing::single: key = ValueKey{set.instr}; break;
        case Indexing::first_byte: key = ValueKey{set.instr, data[0]}; break;
        case Indexing::script_content: key = ValueKey{set.instr, data[1]}; break;
        case Indexing::linkage:
            // Each first byte has four places: 02 03 gives index 2 * 4 + 3 = 11. A second byte of
            // 4 would run into the next group, 00 04 meaning the same index as 01 00.
            if (data[1] >= 4) return kInvalidParameter;
            key = ValueKey{set.instr, static_cast<std::uint16_t>(data[0] * 4 + data[1])};
            break;
        case Indexing::sensor_channel: key = ValueKey{set.instr, static_cast<std::uint16_t>(occurrence)}; break;
    }
    const bool carries_type = indexing_of(set.instr) == Indexing::sensor_channel || set.instr == kSensorPeriod || set.instr == kDevType;
    if (carries_type && data[0] != profile_.device_type) return kWrongDeviceType;
    // A set can only replace an element the device already holds, not create one.
    if (!values_.contains(*key)) return kInvalidParameter;
    return kOk;
}

SetRecord ConfigDevice::write(const Entry& set, std::size_t occurrence) {
    SetRecord record{std::nullopt, set.instr, set.data, kOk};
    record.code = check_set(set, record.key, occurrence);
    // kOk is returned only once key is filled. The data are stored whole, with their leading type
    // or index byte, which later readers of values_ have to skip.
    if (record.code == kOk) values_[*record.key] = set.data;
    return record;
}

std::uint8_t ConfigDevice::switch_output(std::uint8_t channel, std::uint8_t action) {
    // Without an RTU profile the code is kUnsupported whatever the channel and action. Refused
    // controls are noted below as well.
    const std::uint8_t code = !profile_.rtu ? kUnsupported : channel >= outputs_.size() || action > 5 ? kInvalidParameter : kOk;
    output_controls_.push_back(OutputControl{channel, action, code});
    if (code != kOk) return code;
    // Off, On, Toggle; the pulses come back to the state they started from.
    const std::uint8_t before = outputs_[channel];
    if (action == 0 || action == 1) outputs_[channel] = action;
    if (action == 2) outputs_[channel] ^= 1;
    // Actions 3 to 5 leave the output as it is and so raise no event, nor does switching on what
    // is already on. The flag holds just the latest change: off, on, off before the next packet
    // leaves 2.
    if (outputs_[channel] != before) output_events_[channel] = outputs_[channel] ? 1 : 2;
    return kOk;
}

// Joins each script with the switch, port and test answer stored under the same index. A slot
// without a switch entry counts as off, one without a port entry as port 0, and one without a
// kTest value as unanswered.
std::vector<ScriptExchange> ConfigDevice::script_exchanges() const {
    std::vector<ScriptExchange> exchanges;
    for (const auto& [key, content] : values_) {
        if (key.instr != kScript || key.index == 0) continue;
        const auto on = values_.find({kSwitch, key.index});
        const auto port = values_.find({kPort, key.index});
        if (on == values_.end() || on->second.size() < 2 || on->second[1] == 0) continue;
        const std::uint8_t port_code = port != values_.end() && port->second.size() >= 2 ? port->second[1] : 0;
        if (port_code == kPortLora) continue;
        const auto answer = values_.find({kTest, key.index});
        // Skips the length and slot bytes that check_set demands of a script; contents coming from
        // the profile or set_value need both as well.
        exchanges.push_back(ScriptExchange{static_cast<std::uint8_t>(key.index), port_code,
                                           Bytes(content.begin() + 2, content.end()),
                                           answer != values_.end() ? answer->second : Bytes{}});
    }
    return exchanges;
}

// The DTU's answer to its heartbeat: heartbeat period, temperature, battery, which slots are on.
std::optional<Entry> ConfigDevice::script_heartbeat() const {
    if (profile_.heartbeat_instr != kItermHeart) return std::nullopt;
    std::uint32_t period = 0;
    if (const auto slot0 = values_.find({kPeriod, 0}); slot0 != values_.end() && slot0->second.size() >= 4) {
        // The period is the three bytes behind the slot byte: 00 00 0E 10 gives 3600.
        period = (slot0->second[1] << 16) | (slot0->second[2] << 8) | slot0->second[3];
    }
    std::uint32_t switches = 0;
    for (const auto& [key, value] : values_) {
        // One bit per slot: slots 1 and 3 on give 0x0A. Indexes from 32 up are left out because
        // shifting a 32-bit value that far is undefined.
        if (key.instr == kSwitch && key.index < 32 && value.size() >= 2 && value[1] != 0) switches |= 1U << key.index;
    }
    Bytes data;
    put_be(data, period, 3);
    put_be(data, 25, 2);    // °C
    put_be(data, 3600, 2);  // mV
    put_be(data, switches, 4);
    put_be(data, 0, 4);
    return Entry{kItermHeart, data};
}

// The uplink packet: type, packet type, then per analog slot, input and output a flag byte and
// the value, then the internal voltage.
// The packet type is 0 (heartbeat) or, while an output change is unreported, 1 (event).
Bytes ConfigDevice::rtu_packet() const {
    const bool event = std::any_of(output_events_.begin(), output_events_.end(), [](std::uint8_t flag) { return flag != 0; });
    Bytes packet{profile_.device_type, static_cast<std::uint8_t>(event ? 1 : 0)};
    for (const auto value : analog_values_) {
        packet.push_back(0);
        put_be(packet, value, 2);
    }
    for (const auto state : input_states_) packet.insert(packet.end(), {0, state});
    for (std::size_t output = 0; output < outputs_.size(); ++output) {
        packet.insert(packet.end(), {output_events_[output], outputs_[output]});
    }
    put_be(packet, 3300, 2);
    return packet;
}

Entry ConfigDevice::live_data() {
    // The packet must be built before the flags are cleared, or the changes would go unreported.
    // The length byte does not count itself: two analogs, two inputs and two outputs make 2 + 6 +
    // 4 + 4 + 2 = 18, in an entry of 19 bytes.
    Bytes packet = rtu_packet();
    std::fill(output_events_.begin(), output_events_.end(), 0);
    packet.insert(packet.begin(), static_cast<std::uint8_t>(packet.size()));
    return Entry{kDataPush, packet};
}

// Settings, analog values and input states survive. The outputs go off without raising events, and
// changes not yet reported are lost.
void ConfigDevice::restart() {
    ++counters_.software_resets;
    std::fill(outputs_.begin(), outputs_.end(), 0);
    std::fill(output_events_.begin(), output_events_.end(), 0);
}

// Goes back to the profile's values, which also discards what set_value and set_sensor_value
// stored. The counters are kept.
void ConfigDevice::factory_reset() {
    values_ = profile_.values;
    ++counters_.factory_resets;
    std::fill(outputs_.begin(), outputs_.end(), 0);
}

}  // namespace devsim::config
