#pragma once
// Finding devices: a scan for a number of seconds that answers the devices seen, a streamed
// scan that reports the whole list whenever it changed and once more at its end, and a stop
// that ends every running scan early. Scans filter nothing and log nothing.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth/central.hpp"
#include "base/json.hpp"

namespace brevanta::bluetooth {

inline constexpr std::uint64_t kDefaultScanSecs = 3;
// A longer window is cut to this: an hour is beyond any sensible scan, and a deadline far
// beyond it could not be represented on the clock.
inline constexpr std::uint64_t kMaxScanSecs = 3600;

// One device in a scan's map.
struct BleScanEntry {
    std::string id;
    std::string name;  // trimmed; "Unknown" for a device never named
    std::optional<std::string> address;
    std::optional<std::int16_t> rssi;

    friend bool operator==(const BleScanEntry&, const BleScanEntry&) = default;
};

// One device as the page receives it.
struct BluetoothDeviceInfo {
    std::string name;
    std::string id;
    std::string address;
    std::int16_t rssi = 0;
    std::vector<std::string> services;
};
void to_json(zelvoft::Json& json, const BluetoothDeviceInfo& device);

using ScanMap = std::map<std::string, BleScanEntry>;
using PeripheralMap = std::map<std::string, PeripheralHandle>;
// Receives each list of a streamed scan.
using ScanUpdate = std::function<void(const std::vector<BluetoothDeviceInfo>&)>;

boost::asio::awaitable<Outcome<std::vector<BluetoothDeviceInfo>>> scan(std::optional<std::uint64_t> duration_secs);
boost::asio::awaitable<Outcome<void>> scan_stream(ScanUpdate on_update, std::optional<std::uint64_t> duration_secs);
// Never fails: a missing adapter or a failed stop is ignored.
boost::asio::awaitable<void> stop_scan();

// The steps of a tick, exposed for their tests.
boost::asio::awaitable<bool> refresh_scan_devices(const PeripheralMap& peripherals, ScanMap& entries);
std::vector<BleScanEntry> collect_scan_devices(const ScanMap& entries);
std::vector<std::string> scan_signature(const std::vector<BleScanEntry>& entries);
std::vector<BluetoothDeviceInfo> to_bluetooth_device_list(const std::vector<BleScanEntry>& entries);

}  // namespace brevanta::bluetooth
