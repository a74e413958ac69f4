#pragma once
#include <memory>

#include "base/log/log.hpp"

namespace brevanta::bluetooth {

// Every line of the Bluetooth LE module goes under its platform layer's target.
inline std::shared_ptr<spdlog::logger> link_log() { return zelvoft::log::target("brevanta::bluetooth::platforms::linux"); }

}  // namespace brevanta::bluetooth
