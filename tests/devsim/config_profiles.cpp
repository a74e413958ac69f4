/*
 * Builds the factory-fresh profiles of the simulated devices and translates value keys to and from
 * text. Each profile starts in base, is filled by add_common, then gains the values of its family:
 * sensor, serial and script, or RTU. The catalogue pairs each profile name with a function that
 * builds it, so a lookup yields a new copy that the caller may change. indexing_of decides which
 * instructions carry an index, and both text conversions follow it, so the keys stored here have
 * to agree with it.
 */
#include "config_profiles.hpp"

#include "config_bytes.hpp"

#include <array>
#include <charconv>
#include <functional>

namespace devsim::config {
namespace {

// Used twice by add_common, inside the 0x07 value and as the 0x80 value, so that both reads name
// the same region.
constexpr std::uint8_t kRegionEu868 = 5;
constexpr std::uint8_t kPortRs485 = 0;
constexpr std::uint8_t kPortLora = 2;

// Concatenates the parts in order. A braced part such as {slot} is a list of byte values, here one
// byte, while Bytes(28, 0) in parentheses is 28 zero bytes.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Meant for the literals in this file: the result of from_hex is dereferenced unchecked, so the
// text must be valid hex.
Bytes hex(std::string_view text) { return *from_hex(text); }

// What every device type holds: identity, versions, LoRaWAN and its extensions, multicast and
// the activation back-off. The protocol version 6.0.0 lets the application read the
// multicast uplink delay as well.
void add_common(ConfigProfile& profile, bool reads_sleep) {
    // The device type must already be set, as base does, because it is copied into the values 0x03
    // and 0x07.
    auto& v = profile.values;
    const std::uint8_t type = profile.device_type;
    v[{0x03}] = {type};
    Bytes base_info{type, 1, 0, 3, 2, 1, 5, 6, 0, 0, 3, kRegionEu868};
    // Twelve bytes are given above and zeros fill the rest, which makes the 27-byte form.
    base_info.resize(27, 0);
    v[{0x07}] = base_info;
    v[{0x05}] = {0xF0};
    v[{0x10}] = hex("012A3B4C");
    v[{0x11}] = hex("0011223344556677");
    v[{0x12}] = hex("70B3D57ED0000001");
    v[{0x13}] = hex("2B7E151628AED2A6ABF7158809CF4F3C");
    v[{0x14}] = hex("000102030405060708090A0B0C0D0E0F");
    v[{0x15}] = hex("101112131415161718191A1B1C1D1E1F");
    v[{0x16}] = {1};
    v[{0x17}] = {0};
    v[{0x18}] = {0};
    v[{0x19}] = {1};
    v[{0x1B}] = {0, 7};
    v[{0x1C}] = {7};
    v[{0x1D}] = {16};
    v[{0x1E}] = {3};
    v[{0x1F}] = {1};
    v[{0x21}] = {0, 12};
    // Held only by the sensor profiles; on the others the key is absent, which makes a read of it
    // a refused one.
    if (reads_sleep) v[{0x71}] = {0};
    v[{0x75}] = {0};
    v[{0x76}] = {1};
    v[{0x77}] = {0};
    v[{0x78}] = join({u24(1000), u24(1000), u24(1000), u24(1500)});
    v[{0x79}] = {0};
    v[{0x80}] = {kRegionEu868};
    v[{0x81}] = {0};
    v[{0x82}] = {1};
    v[{0x60}] = {0};
    v[{0x61}] = join({{0, 12, 1}, hex("01A2B3C4"), hex("202122232425262728292A2B2C2D2E2F"),
                      hex("303132333435363738393A3B3C3D3E3F")});
    v[{0x62}] = u32(1000);
    v[{0x84}] = join({u16(10), u16(60), Bytes(28, 0)});
    // The RSSI is a signed 16-bit number, low byte first: B5 FF is 0xFFB5, which is -75. The SNR
    // is one signed byte: F6 is -10.
    v[{0x06, 0}] = {0, 0xB5, 0xFF, 0xF6, 7};  // RSSI -75, SNR -10, SF 7
}

void add_serial_timing(ConfigProfile& profile) {
    profile.values[{0x44}] = u16(100);
    profile.values[{0x45}] = u16(500);
}

// The port number appears both in the key and as the first byte of the value, because a read
// answers with the stored bytes as they are.
void add_uart_ports(ConfigProfile& profile, std::uint8_t ports) {
    for (std::uint8_t port = 0; port < ports; ++port) {
        profile.values[{0x40, port}] = {port, 4};  // 9600 baud
        profile.values[{0x41, port}] = {port, 1};  // 8 data bits
        profile.values[{0x42, port}] = {port, 0};  // 1 stop bit
        profile.values[{0x43, port}] = {port, 0};  // no parity
    }
}

// Slot 0 is the heartbeat on LoRaWAN; slot 1 polls a Modbus meter on RS485 and is switched on.
void add_script_slots(ConfigProfile& profile, std::uint8_t slots) {
    auto& v = profile.values;
    for (std::uint8_t slot = 0; slot < slots; ++slot) {
        v[{0x31, slot}] = {slot, static_cast<std::uint8_t>(slot <= 1 ? 1 : 0)};
        v[{0x32, slot}] = join({{slot}, u24(slot == 0 ? 60 : 300)});
        v[{0x33, slot}] = {slot, slot == 0 ? kPortLora : kPortRs485};
        // Slot 0 gets a switch, period and port but no content, so no key 30/0 exists.
        if (slot == 0) continue;
        const Bytes content = slot == 1 ? hex("010300000002C40B") : Bytes{};
        // The leading count includes the slot byte: slot 1's 8 content bytes give 9, and an empty
        // slot is stored as {1, slot}.
        v[{0x30, slot}] = join({{static_cast<std::uint8_t>(content.size() + 1), slot}, content});
    }
    // The Modbus answer to slot 1's request: unit 1, function 3, 4 data bytes holding the
    // registers 250 and 500. No other slot is given an answer.
    v[{0x06, 1}] = hex("01030400FA01F4DA73");
}

// Each element is one channel, as {upper limit, lower limit, current value}, and its position is
// the channel number. The values themselves start with the device type, so the channel is found
// only in the key.
void add_sensor(ConfigProfile& profile, const std::vector<std::array<float, 3>>& limits_and_value) {
    auto& v = profile.values;
    const std::uint8_t type = profile.device_type;
    profile.sensor_channels = limits_and_value.size();
    add_serial_timing(profile);
    v[{0x50}] = join({{type}, u24(60), u24(10)});
    for (std::uint16_t channel = 0; channel < limits_and_value.size(); ++channel) {
        const auto [up, down, value] = limits_and_value[channel];
        v[{0x51, channel}] = join({{type}, f32(up), f32(down)});
        v[{0x52, channel}] = join({{type}, f32(1.0F), f32(0.0F)});
        v[{0x53, channel}] = join({{type}, f32(0.5F)});
        v[{0x54, channel}] = join({{type}, f32(value)});
    }
}

// The shape lists slot numbers, not counts, so they may have gaps: analog slots {0, 2} give the
// keys B3/0 and B3/2 only.
void add_rtu(ConfigProfile& profile, RtuShape shape) {
    auto& v = profile.values;
    add_serial_timing(profile);
    add_uart_ports(profile, 2);
    add_script_slots(profile, 5);
    for (std::uint8_t slot = 0; slot < 5; ++slot) v[{0x35, slot}] = join({{slot, 0, 0}, u16(1)});
    v[{0xB0}] = join({u24(60), Bytes(5, 0)});
    for (const auto relay : shape.output_slots) {
        v[{0xB1, relay}] = join({{relay, 1, 1, 0}, u16(1000), {0, 0}, u24(1), {0, 3}});
        // Four rules per relay share one index range: relay 2, rule 3 is 2 * 4 + 3 = 11, the same
        // formula as Indexing::linkage. The cast is needed because the sum is an int and braces
        // refuse to narrow it.
        for (std::uint8_t rule = 0; rule < 4; ++rule) {
            v[{0xB2, static_cast<std::uint16_t>(relay * 4 + rule)}] = {relay, rule, 0, 0, 1, 0};
        }
    }
    for (const auto slot : shape.analog_slots) {
        // Slots 0 and 1 measure current and later ones voltage, which selects the range: 4000 to
        // 20000 for slot 0, 0 to 10000 for slot 2.
        const bool current = slot < 2;
        v[{0xB3, slot}] = join({{slot, 1, 0, 0}, u32(current ? 20000 : 10000), u32(current ? 4000 : 0),
                                u32(current ? 1000 : 500), u16(50)});
    }
    for (const auto input : shape.input_slots) v[{0xB4, input}] = {input, 1, 0, 3};
    // Moved last, since the loops above still read the slot lists.
    profile.rtu = std::move(shape);
}

// Starts with no sensor channels, no RTU shape and no values; the add_ functions fill in what the
// type has.
ConfigProfile base(std::string name, std::uint8_t type, std::string model, std::uint8_t heartbeat) {
    return ConfigProfile{std::move(name), type, std::move(model), heartbeat, 0, std::nullopt, {}};
}

ConfigProfile sht3x() {
    auto profile = base("sht3x", 1, "ZS-TH10", 0x54);
    add_common(profile, true);
    add_sensor(profile, {{60.0F, -20.0F, 23.5F}, {90.0F, 10.0F, 45.0F}});
    return profile;
}

ConfigProfile door_magnet() {
    auto profile = base("door_magnet", 9, "ZS-DM10", 0x54);
    add_common(profile, true);
    add_sensor(profile, {{1.0F, 0.0F, 0.0F}});
    const std::string_view name = "ZS-DM10-0001";
    Bytes advertising{static_cast<std::uint8_t>(name.size())};
    advertising.insert(advertising.end(), name.begin(), name.end());
    // The length byte 12 and the 12 characters take 13 bytes, and zeros fill the field to its
    // fixed 17. A name over 16 characters would be cut here while its length byte still gave the
    // full size.
    advertising.resize(17, 0);
    profile.values[{0x4A}] = join({advertising, u16(1000), {0}});
    return profile;
}

// The slot count includes the heartbeat slot 0, so 17 slots leave 16 for scripts.
ConfigProfile dtu(std::string name, std::uint8_t type, std::string model, std::uint8_t ports, std::uint8_t slots) {
    auto profile = base(std::move(name), type, std::move(model), 0x34);
    add_common(profile, false);
    add_serial_timing(profile);
    add_uart_ports(profile, ports);
    add_script_slots(profile, slots);
    return profile;
}

ConfigProfile rtu(std::string name, std::uint8_t type, std::string model, RtuShape shape) {
    auto profile = base(std::move(name), type, std::move(model), 0x56);
    add_common(profile, false);
    add_rtu(profile, std::move(shape));
    return profile;
}

// Holds a builder rather than a finished profile, so changes made to one loaded device never reach
// the next.
struct Named {
    std::string_view name;
    std::function<ConfigProfile()> make;
};

// Built once, on first use. The order here is the order in which the names are listed.
const std::vector<Named>& catalogue() {
    static const std::vector<Named> profiles{
        {"sht3x", sht3x},
        {"door_magnet", door_magnet},
        {"dtu", [] { return dtu("dtu", 16, "ZD-100", 2, 17); }},
        {"dtu_xv8", [] { return dtu("dtu_xv8", 23, "ZD-XV8", 1, 9); }},
        {"rtu_km41", [] { return rtu("rtu_km41", 19, "ZR-KM41", RtuShape{{0, 2}, {0, 1}, {0, 1}}); }},
        {"rtu_km44", [] { return rtu("rtu_km44", 22, "ZR-KM44", RtuShape{{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}}); }},
    };
    return profiles;
}

}  // namespace

// An instruction stored under several indexes must be listed here. Under the default its index
// would be left out of the text, and all its values would share one key text.
Indexing indexing_of(std::uint8_t instr) {
    switch (instr) {
        case 0x06: case 0x31: case 0x32: case 0x33: case 0x35: case 0x40: case 0x41: case 0x42: case 0x43:
        case 0xB1: case 0xB3: case 0xB4:
            return Indexing::first_byte;
        case 0x30: return Indexing::script_content;
        case 0xB2: return Indexing::linkage;
        case 0x51: case 0x52: case 0x53: case 0x54: return Indexing::sensor_channel;
        default: return Indexing::single;
    }
}

std::string key_text(ValueKey key) {
    if (indexing_of(key.instr) == Indexing::single) return byte_hex(key.instr);
    return byte_hex(key.instr) + "/" + std::to_string(key.index);
}

// The reverse of key_text. It checks the form only, not whether a profile holds the key.
std::optional<ValueKey> key_from_text(std::string_view text) {
    const auto slash = text.find('/');
    const auto instr_text = text.substr(0, slash);
    // Exactly two digits make exactly one byte, so reading element 0 below is in range.
    const auto instr = instr_text.size() == 2 ? from_hex(instr_text) : std::nullopt;
    if (!instr) return std::nullopt;
    ValueKey key{(*instr)[0]};
    const bool indexed = indexing_of(key.instr) != Indexing::single;
    // The index must be present exactly when the instruction has one: "40" and "1C/0" are both
    // refused, "40/1" and "1C" accepted.
    if (slash == std::string_view::npos) return indexed ? std::nullopt : std::optional(key);
    if (!indexed) return std::nullopt;
    const auto index_text = text.substr(slash + 1);
    const auto [end, error] = std::from_chars(index_text.data(), index_text.data() + index_text.size(), key.index);
    // Refuses an empty index, one above 65535, and trailing characters as in "40/1x", where
    // parsing stops before the end.
    if (error != std::errc() || end != index_text.data() + index_text.size()) return std::nullopt;
    return key;
}

std::vector<std::string> config_profile_names() {
    std::vector<std::string> names;
    for (const auto& profile : catalogue()) names.emplace_back(profile.name);
    return names;
}

// The name must match exactly; an unknown one gives nullopt.
std::optional<ConfigProfile> config_profile(std::string_view name) {
    for (const auto& profile : catalogue()) {
        if (profile.name == name) return profile.make();
    }
    return std::nullopt;
}

}  // namespace devsim::config
