#pragma once
// The identity records of a device's parameter tree: type, region, battery, debug switches and
// version texts.
#include <cstdint>
#include <string>

#include "protocol/types/declared.hpp"

namespace zelvoft::declared {

// The two debug switches: bits 0 and 1 of the Debug byte.
struct DebugParam {
    bool state0 = false;
    bool state1 = false;
};

template <>
struct RecordDeclaration<DebugParam> {
    static constexpr std::string_view name = "DebugParam";
    static constexpr std::tuple fields{field("state0", &DebugParam::state0), field("state1", &DebugParam::state1)};
};

// Version texts, read only; no instruction fills hardware.
struct Version {
    std::string software;
    std::string lorawan;
    std::string hardware;
    std::string protocol;
};

template <>
struct RecordDeclaration<Version> {
    static constexpr std::string_view name = "Version";
    static constexpr std::tuple fields{field("software", &Version::software), field("lorawan", &Version::lorawan),
                                       field("hardware", &Version::hardware), field("protocol", &Version::protocol)};
};

// Identity of the device: DeviceType and LorawanRegion codes, battery in quarters.
struct BaseInfo {
    std::int64_t dev_type = 0;
    std::int64_t region = 0;
    std::int64_t battery_level = 0;
    DebugParam debug;
    Version version;
};

template <>
struct RecordDeclaration<BaseInfo> {
    static constexpr std::string_view name = "BaseInfo";
    static constexpr std::tuple fields{field("dev_type", &BaseInfo::dev_type), field("region", &BaseInfo::region),
                                       field("battery_level", &BaseInfo::battery_level),
                                       field("debug", &BaseInfo::debug), field("version", &BaseInfo::version)};
};

}  // namespace zelvoft::declared
