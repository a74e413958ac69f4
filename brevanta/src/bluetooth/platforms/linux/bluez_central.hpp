#pragma once
// The central library on Linux: BlueZ over D-Bus (Adapter1, Device1, GattService1,
// GattCharacteristic1). Discovery is limited to the LE transport; notifications are the
// characteristic's Value property changes.
#include <memory>

#include "bluetooth/central.hpp"

namespace brevanta::bluetooth::platforms::bluez {

std::shared_ptr<Central> make_bluez_central();

}  // namespace brevanta::bluetooth::platforms::bluez
