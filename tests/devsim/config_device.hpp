#pragma once
// The device behind the configuration protocol, without the line: what it answers to a read,
// how a set changes it (and when it refuses one), its live data, its lifecycle counters, its
// outputs and what a restart or a factory reset does. The module around it does the framing,
// the timing and the faults.
#include "config_frames.hpp"
#include "config_profiles.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace devsim::config {

// Reply codes the device answers with.
inline constexpr std::uint8_t kOk = 0;
inline constexpr std::uint8_t kUnsupported = 9;        // the device has no such setting
inline constexpr std::uint8_t kInvalidParameter = 14;  // wrong length, no such port, slot or channel
inline constexpr std::uint8_t kBusy = 20;
inline constexpr std::uint8_t kWrongDeviceType = 21;   // a sensor setting for another device type

struct LifecycleCounters {
    std::uint32_t tx = 0;
    std::uint32_t tx_timeouts = 0;
    std::uint32_t rx = 0;
    std::uint32_t join_attempts = 0;
    std::uint32_t join_successes = 0;
    std::uint32_t active_seconds = 0;
    std::uint32_t low_power_seconds = 0;
    std::uint16_t hardware_resets = 0;
    std::uint16_t software_resets = 0;
    std::uint16_t watchdog_resets = 0;
    std::uint16_t factory_resets = 0;
    std::uint16_t clears = 0;

    // A device that has been in service for a day.
    static LifecycleCounters in_service() { return {256, 3, 120, 4, 2, 86400, 72000, 1, 5, 0, 1, 0}; }

    Bytes bytes() const;  // the 40-byte reply, big-endian
    nlohmann::ordered_json json() const;
};

// One set as the device took it.
struct SetRecord {
    std::optional<ValueKey> key;  // none when the data do not name an element
    std::uint8_t instr;
    Bytes data;
    std::uint8_t code;
};

// What one script slot sends and gets back during a script link test.
struct ScriptExchange {
    std::uint8_t slot;
    std::uint8_t port;
    Bytes sent;
    Bytes received;  // empty: the serial device did not answer
};

struct OutputControl {
    std::uint8_t channel;
    std::uint8_t action;
    std::uint8_t code;
};

class ConfigDevice {
public:
    explicit ConfigDevice(ConfigProfile profile);

    const ConfigProfile& profile() const { return profile_; }
    const Values& values() const { return values_; }
    void set_value(ValueKey key, Bytes data) { values_[key] = std::move(data); }
    void set_sensor_value(std::uint16_t channel, float value);

    // The entries that answer the read of `instr` with `index`: one per sensor channel for the
    // sensor settings and values, one otherwise; none when the device holds nothing for it.
    std::vector<Entry> read(std::uint8_t instr, std::uint8_t index);

    // Applies one set; `occurrence` counts the writes of the same instruction before it in the
    // same frame, which is the channel of a sensor setting.
    SetRecord write(const Entry& set, std::size_t occurrence);

    // Switches one output and notes the control; gives the reply code. An output that changes
    // raises its event flag (1 off to on, 2 on to off) in the next uplink packet.
    std::uint8_t switch_output(std::uint8_t channel, std::uint8_t action);
    const std::vector<std::uint8_t>& outputs() const { return outputs_; }
    const std::vector<OutputControl>& output_controls() const { return output_controls_; }

    // The live values of the next uplink packets: per analog slot in µA or mV, per input 0 or 1.
    // False when a list is longer than the model's slots.
    bool set_rtu_live_values(const std::vector<std::uint16_t>& analogs, const std::vector<std::uint8_t>& inputs);

    std::vector<ScriptExchange> script_exchanges() const;
    // The DataPush answer of an RTU, [length, uplink packet]; an event packet while an output
    // change is unreported, whose flags it then clears.
    Entry live_data();

    LifecycleCounters& counters() { return counters_; }
    const LifecycleCounters& counters() const { return counters_; }

    void restart();
    void factory_reset();

private:
    ConfigProfile profile_;
    Values values_;
    LifecycleCounters counters_ = LifecycleCounters::in_service();
    std::vector<std::uint8_t> outputs_;
    std::vector<std::uint8_t> output_events_;
    std::vector<OutputControl> output_controls_;
    std::vector<std::uint16_t> analog_values_;
    std::vector<std::uint8_t> input_states_;

    std::optional<Entry> script_heartbeat() const;
    Bytes rtu_packet() const;
    std::uint8_t check_set(const Entry& set, std::optional<ValueKey>& key, std::size_t occurrence) const;
};

}  // namespace devsim::config
