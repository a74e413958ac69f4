#pragma once
// What a simulated device holds: one value per instruction (and per port, script slot, sensor
// channel or RTU record for the indexed ones), as the bytes it answers to a read, and the
// shape of its type (channels, slots, ports, RTU I/O). A profile is a device fresh from the
// factory, with a value for every instruction its type is read for.
//
// Values are keyed by instruction and index and written as text: "1C" for an instruction with
// one value, "40/1" for port 1's baud, "31/3" for script slot 3's switch, "51/1" for sensor
// channel 1's limits, "B2/6" for relay 1's linkage rule 2 (relay * 4 + rule). "06/0" is the
// LoRaWAN link test's result [0, RSSI low, RSSI high, SNR, SF]; "06/n" the answer the serial
// device gives to script slot n's content in a script link test.
#include "hex.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim::config {

// How a set's data name the element they are about.
enum class Indexing {
    single,          // one value for the device
    first_byte,      // data[0]: the port, script slot, relay, analog channel or input
    script_content,  // [count, slot, content...]: data[1]
    linkage,         // [relay, rule, ...]: relay * 4 + rule
    sensor_channel,  // [device type, ...]: the n-th write of the instruction in one frame is channel n
};
Indexing indexing_of(std::uint8_t instr);

struct ValueKey {
    std::uint8_t instr;
    std::uint16_t index = 0;
    auto operator<=>(const ValueKey&) const = default;
};
std::string key_text(ValueKey key);
std::optional<ValueKey> key_from_text(std::string_view text);

using Values = std::map<ValueKey, Bytes>;

struct RtuShape {
    std::vector<std::uint8_t> analog_slots;
    std::vector<std::uint8_t> input_slots;
    std::vector<std::uint8_t> output_slots;
};

struct ConfigProfile {
    std::string name;
    std::uint8_t device_type;
    std::string model;             // the device model answered to 0x09, at most 8 characters
    std::uint8_t heartbeat_instr;  // what the application polls for live data
    std::size_t sensor_channels = 0;
    std::optional<RtuShape> rtu;
    Values values;
};

// Profile names in the order they are listed: "sht3x", "door_magnet", "dtu", "dtu_xv8",
// "rtu_km41", "rtu_km44".
std::vector<std::string> config_profile_names();
std::optional<ConfigProfile> config_profile(std::string_view name);

}  // namespace devsim::config
