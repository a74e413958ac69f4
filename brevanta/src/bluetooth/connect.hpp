#pragma once
// Opening the link to a device that a scan of this process has found: connect, GATT
// services, the choice of the write (TX) and notify (RX) characteristics, the subscription,
// and the pump that queues every notification.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/central.hpp"

namespace brevanta::bluetooth {

inline constexpr std::string_view kDefaultServiceUuid = "0000FFE0-0000-1000-8000-00805F9B34FB";
inline constexpr std::string_view kDefaultTxUuid = "0000FFE1-0000-1000-8000-00805F9B34FB";
inline constexpr std::string_view kDefaultRxUuid = "0000FFE2-0000-1000-8000-00805F9B34FB";

struct LinkRequest {
    std::string device_id;
    std::optional<std::string> service_uuid;
    std::optional<std::string> rx_characteristic_uuid;
    std::optional<std::string> tx_characteristic_uuid;
};

// Ends any earlier link first; after a failed pipeline the device is disconnected again and
// the state cleared before the error is answered. No time limit of its own.
boost::asio::awaitable<Outcome<void>> connect(LinkRequest request);

// The choices, exposed for their tests. Requests are compared as given, upper-cased: no
// trimming, no braces removed, no short forms expanded.
Outcome<std::vector<ServiceInfo>> select_service_candidates(const std::vector<ServiceInfo>& services,
                                                           const std::optional<std::string>& requested);

struct LinkCharacteristics {
    std::optional<CharacteristicInfo> tx;
    std::optional<CharacteristicInfo> rx;
};
LinkCharacteristics choose_characteristics(const std::vector<ServiceInfo>& candidates,
                                           const std::optional<std::string>& requested_tx,
                                           const std::optional<std::string>& requested_rx);

// "<uuid> <Property|Property>" per characteristic, in order.
std::vector<std::string> describe_characteristics(const ServiceInfo& service);

std::string upper(std::string_view text);

}  // namespace brevanta::bluetooth
