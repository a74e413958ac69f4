/*
 * Holds two tables that exist at compile time, each made of an enum for the numbers and an
 * EnumDeclaration specialisation for the texts. The templates in declared.hpp read only the
 * specialisation, walking its members array in order, so that array and not the enum decides what
 * is exported and in which sequence. A new enumerator therefore needs a row as well; without one,
 * enum_member_name answers an empty name for it. Device rows fill all four label-table slots,
 * region rows only the first.
 */
#pragma once
// The device catalogue as the front end shares it: the one-byte device types with their
// category, the instruction that carries their live data, display name and label, and the
// LoRaWAN regions with their labels. The declaration order puts 53 and 54 right after 14.
#include <cstdint>

#include "protocol/types/declared.hpp"

namespace zelvoft::declared {

// The fixed one-byte underlying type means that any value from 0 to 255 can be held, also one
// without a name here, such as 15 or 27 to 47. Code that switches on a converted byte has to
// expect those.
enum class DeviceType : std::uint8_t {
    Idle = 0,
    Sht3x = 1,
    Soil = 2,
    Pm2510 = 3,
    Ds18b20 = 4,
    Bh1750 = 5,
    Kyi2c = 6,
    InfraredRect = 7,
    InfraredCircle = 8,
    DoorMagnet = 9,
    Smoke = 10,
    SwitchPanel = 11,
    WaterLeak = 12,
    Ch2o = 13,
    Distance = 14,
    AirIntegrated = 53,
    SoundLightAlarm = 54,
    // The explicit number is essential after 54: an enumerator without one takes its predecessor's
    // value plus one, which would make this 55.
    Dtu = 16,
    DtuPa = 17,
    DtuLow = 18,
    RtuKm41 = 19,
    RtuKm42 = 20,
    RtuKm43 = 21,
    RtuKm44 = 22,
    DtuXv8 = 23,
    DtuXv8P = 24,
    RtuKm41Pa = 25,
    RtuKm44Pa = 26,
    Pt100 = 48,
    ResidualChlorine = 49,
    At = 50,
    Fan = 51,
    Sos = 52,
};

// One row of DeviceTypeMeta; heartbeat_cmd names a member of Command.
constexpr EnumMember<DeviceType> device_type_row(std::string_view member, DeviceType value, std::string_view category,
                                                 std::string_view heartbeat_cmd, std::string_view display_name,
                                                 std::string_view label) {
    // The four pairs fill the array exactly, and their order is the key order of the exported row.
    // The exporter drops a slot for an empty key, not for an empty text, so an empty argument
    // would still be written as "". The views are stored as they come, so the arguments must
    // outlive the table, as string literals do. Since heartbeat_cmd is plain text, the compiler
    // does not check it against Command.
    return {
        member, value,
        std::array<MetaValueText, 4>{MetaValueText{"category", category}, MetaValueText{"heartbeat_cmd", heartbeat_cmd},
                                     MetaValueText{"name", display_name}, MetaValueText{"label", label}}};
}

template <>
struct EnumDeclaration<DeviceType> {
    // Also the prefix of a field's default text: default_text turns DeviceType::Idle into
    // "DeviceType.Idle".
    static constexpr std::string_view name = "DeviceType";
    // The array's length follows from the number of rows. Each member name is spelled twice, as
    // text and as enumerator, and nothing compares the two; the text becomes the key in the
    // exported table, so it must match the enumerator. The number is taken from the enumerator:
    // Fan gives "Fan = 51," in the enum and code: 51 in its row. Display names are not unique,
    // since Dtu and DtuXv8 both carry "DTU", so the label is what tells these two apart.
    static constexpr std::array members{
        device_type_row("Idle", DeviceType::Idle, "status", "DevType", "未知设备", "idle"),
        device_type_row("Sht3x", DeviceType::Sht3x, "sensor", "SensorData", "温湿度", "sht3x"),
        device_type_row("Soil", DeviceType::Soil, "sensor", "SensorData", "土壤", "soil"),
        device_type_row("Pm2510", DeviceType::Pm2510, "sensor", "SensorData", "PM2510", "pm2510"),
        device_type_row("Ds18b20", DeviceType::Ds18b20, "sensor", "SensorData", "DS18B20", "ds18b20"),
        device_type_row("Bh1750", DeviceType::Bh1750, "sensor", "SensorData", "BH1750", "bh1750"),
        device_type_row("Kyi2c", DeviceType::Kyi2c, "sensor", "SensorData", "KYI2C", "kyi2c"),
        device_type_row("InfraredRect", DeviceType::InfraredRect, "event", "SensorData", "方形红外", "infrared_rect"),
        device_type_row("InfraredCircle", DeviceType::InfraredCircle, "event", "SensorData", "圆形红外",
                        "infrared_circle"),
        device_type_row("DoorMagnet", DeviceType::DoorMagnet, "event", "SensorData", "门磁", "door_magnet"),
        device_type_row("Smoke", DeviceType::Smoke, "event", "DevType", "烟雾", "smoke"),
        device_type_row("SwitchPanel", DeviceType::SwitchPanel, "control", "DevType", "开关面板", "switch_panel"),
        device_type_row("WaterLeak", DeviceType::WaterLeak, "event", "SensorData", "漏水", "water_leak"),
        device_type_row("Ch2o", DeviceType::Ch2o, "sensor", "SensorData", "甲醛", "ch2o"),
        device_type_row("Distance", DeviceType::Distance, "sensor", "SensorData", "测距", "distance"),
        device_type_row("AirIntegrated", DeviceType::AirIntegrated, "sensor", "SensorData", "空气综合",
                        "air_integrated"),
        device_type_row("SoundLightAlarm", DeviceType::SoundLightAlarm, "control", "DataPush", "声光报警器",
                        "sound_light_alarm"),
        device_type_row("Dtu", DeviceType::Dtu, "standard", "ItermHeart", "DTU", "dtu"),
        device_type_row("DtuPa", DeviceType::DtuPa, "high_power", "ItermHeart", "DTU PA", "dtu_pa"),
        device_type_row("DtuLow", DeviceType::DtuLow, "low_power", "ItermHeart", "DTU Low", "dtu_low"),
        device_type_row("RtuKm41", DeviceType::RtuKm41, "standard", "DevType", "RTU KM41", "rtu_km41"),
        device_type_row("RtuKm42", DeviceType::RtuKm42, "enhanced", "DevType", "RTU KM42", "rtu_km42"),
        device_type_row("RtuKm43", DeviceType::RtuKm43, "enhanced", "DevType", "RTU KM43", "rtu_km43"),
        device_type_row("RtuKm44", DeviceType::RtuKm44, "enhanced", "DevType", "RTU KM44", "rtu_km44"),
        device_type_row("DtuXv8", DeviceType::DtuXv8, "standard", "ItermHeart", "DTU", "dtu_xv8"),
        device_type_row("DtuXv8P", DeviceType::DtuXv8P, "standard", "ItermHeart", "DTU-XV8P", "dtu_xv8_p"),
        device_type_row("RtuKm41Pa", DeviceType::RtuKm41Pa, "high_power", "DevType", "RTU KM41 PA", "rtu_km41_pa"),
        device_type_row("RtuKm44Pa", DeviceType::RtuKm44Pa, "high_power", "DevType", "RTU KM44 PA", "rtu_km44_pa"),
        device_type_row("Pt100", DeviceType::Pt100, "sensor", "SensorData", "PT100", "pt100"),
        device_type_row("ResidualChlorine", DeviceType::ResidualChlorine, "sensor", "SensorData", "余氯",
                        "residual_chlorine"),
        device_type_row("At", DeviceType::At, "AT", "DevType", "AT", "at"),
        device_type_row("Fan", DeviceType::Fan, "event", "DevType", "风扇", "fan"),
        device_type_row("Sos", DeviceType::Sos, "event", "DevType", "SOS", "sos"),
    };
};

// AS923-1 is As923; the members As923V1 to As923V3 are AS923-2 to AS923-4.
enum class LorawanRegion : std::uint8_t {
    As923 = 0,
    Au915 = 1,
    Cn470 = 2,
    Cn779 = 3,
    Eu433 = 4,
    Eu868 = 5,
    Kr920 = 6,
    In865 = 7,
    Us915 = 8,
    Ru864 = 9,
    // From here the numbers have gaps: 10 to 15 and 17 name no region. Comparing with the largest
    // value therefore does not show that a number is a member.
    As923V1 = 16,
    Cn470A = 18,
    As923V2 = 32,
    Cn470B = 34,
    As923V3 = 48,
};

// A specialisation has to be declared before its first use would instantiate the template, which
// is why it stands in the same header as the enum. Its static constexpr members are implicitly
// inline, so several units can include them.
template <>
struct EnumDeclaration<LorawanRegion> {
    static constexpr std::string_view name = "LorawanRegion";
    // labelled fills the first slot and leaves three with empty keys, which
    // enum_with_table_declaration skips. As923V1 thus gives the row [LorawanRegion.As923V1]: {
    // label: "AS923-2", code: 16 }. For the As923V members the label's final digit is one above
    // the digit in the name.
    static constexpr std::array members{
        labelled("As923", LorawanRegion::As923, "AS923-1"),     labelled("Au915", LorawanRegion::Au915, "AU915"),
        labelled("Cn470", LorawanRegion::Cn470, "CN470"),       labelled("Cn779", LorawanRegion::Cn779, "CN779"),
        labelled("Eu433", LorawanRegion::Eu433, "EU433"),       labelled("Eu868", LorawanRegion::Eu868, "EU868"),
        labelled("Kr920", LorawanRegion::Kr920, "KR920"),       labelled("In865", LorawanRegion::In865, "IN865"),
        labelled("Us915", LorawanRegion::Us915, "US915"),       labelled("Ru864", LorawanRegion::Ru864, "RU864"),
        labelled("As923V1", LorawanRegion::As923V1, "AS923-2"), labelled("Cn470A", LorawanRegion::Cn470A, "CN470A"),
        labelled("As923V2", LorawanRegion::As923V2, "AS923-3"), labelled("Cn470B", LorawanRegion::Cn470B, "CN470B"),
        labelled("As923V3", LorawanRegion::As923V3, "AS923-4"),
    };
};

}  // namespace zelvoft::declared
