#pragma once
// The sensor records of a device's parameter tree.
#include <cstdint>
#include <vector>

#include "protocol/types/declared.hpp"

namespace zelvoft::declared {

// One sensor channel: alarm thresholds, change threshold, calibration and the reading.
struct SensorData {
    double up = 0;
    double down = 0;
    double vtp = 0;
    double k = 0;
    double b = 0;
    double value = 0;
};

template <>
struct RecordDeclaration<SensorData> {
    static constexpr std::string_view name = "SensorData";
    static constexpr std::tuple fields{field("up", &SensorData::up),   field("down", &SensorData::down),
                                       field("vtp", &SensorData::vtp), field("k", &SensorData::k),
                                       field("b", &SensorData::b),     field("value", &SensorData::value)};
};

// Report and measuring periods in seconds and the channels by number.
struct Sensor {
    std::int64_t send_period = 0;
    std::int64_t collect_period = 0;
    std::vector<SensorData> data;
};

template <>
struct RecordDeclaration<Sensor> {
    static constexpr std::string_view name = "Sensor";
    static constexpr std::tuple fields{field("send_period", &Sensor::send_period),
                                       field("collect_period", &Sensor::collect_period), field("data", &Sensor::data)};
};

}  // namespace zelvoft::declared
