#pragma once
// What the link needs of a Bluetooth LE central library: the system's adapters, an adapter's
// events, discovery, the peripherals an adapter knows, and per peripheral connect, GATT
// services, read, write, subscribe with a stream of notifications, connection state and
// disconnect. Every call ends with success or with the library's error text.
//
// Handles are shared: a copy refers to the same adapter or device and stays usable after the
// slot it came from was emptied.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/channel.hpp"
#include "base/result.hpp"

namespace brevanta::bluetooth {

using Bytes = std::vector<std::uint8_t>;
template <class T>
using Outcome = zelvoft::Result<T>;

// GATT characteristic properties, numbered as the Bluetooth standard numbers them.
namespace property {
constexpr std::uint8_t Broadcast = 0x01;
constexpr std::uint8_t Read = 0x02;
constexpr std::uint8_t WriteWithoutResponse = 0x04;
constexpr std::uint8_t Write = 0x08;
constexpr std::uint8_t Notify = 0x10;
constexpr std::uint8_t Indicate = 0x20;
constexpr std::uint8_t AuthenticatedSignedWrites = 0x40;
constexpr std::uint8_t ExtendedProperties = 0x80;
}  // namespace property

// UUIDs are kept in their canonical text: 8-4-4-4-12 lower-case hex digits, so that their
// text order is their order as 128-bit numbers.
struct CharacteristicInfo {
    std::string uuid;
    std::string service_uuid;
    std::uint8_t properties = 0;
    std::vector<std::string> descriptors;
    // The library's own name for the characteristic (a D-Bus object path on BlueZ).
    std::string handle;

    friend bool operator==(const CharacteristicInfo&, const CharacteristicInfo&) = default;
};

struct ServiceInfo {
    std::string uuid;
    std::vector<CharacteristicInfo> characteristics;
};

struct PeripheralProperties {
    std::optional<std::string> local_name;
    std::optional<std::int16_t> rssi;
};

struct Notification {
    std::string characteristic_uuid;
    Bytes value;
};

enum class WriteType { WithResponse, WithoutResponse };

enum class AdapterEventKind {
    DeviceDiscovered,
    DeviceUpdated,
    DeviceConnected,
    DeviceDisconnected,
    ManufacturerDataAdvertisement,
    ServiceDataAdvertisement,
    ServicesAdvertisement,
    StateUpdate,
};

struct AdapterEvent {
    AdapterEventKind kind = AdapterEventKind::StateUpdate;
    std::string peripheral_id;  // empty for StateUpdate
};

// Streams end when the library closes them (the receiver then sees Closed). Dropping the
// receiving end unsubscribes.
using EventStream = std::shared_ptr<async::BoundedChannel<AdapterEvent>>;
using NotificationStream = std::shared_ptr<async::BoundedChannel<Notification>>;

class Peripheral {
public:
    virtual ~Peripheral() = default;

    // The device's address as six upper-case hex byte pairs joined by ":"; on both supported
    // platforms this is also its identifier.
    virtual std::string id() const = 0;
    virtual std::string address() const = 0;
    // None when the library has no properties for it.
    virtual boost::asio::awaitable<Outcome<std::optional<PeripheralProperties>>> properties() = 0;

    virtual boost::asio::awaitable<Outcome<void>> connect() = 0;
    virtual boost::asio::awaitable<Outcome<void>> disconnect() = 0;
    virtual boost::asio::awaitable<Outcome<bool>> is_connected() = 0;

    // The services known so far, possibly none; discovery fills them.
    virtual boost::asio::awaitable<std::vector<ServiceInfo>> services() = 0;
    virtual boost::asio::awaitable<Outcome<void>> discover_services() = 0;

    virtual boost::asio::awaitable<Outcome<Bytes>> read(const CharacteristicInfo& characteristic) = 0;
    virtual boost::asio::awaitable<Outcome<void>> write(const CharacteristicInfo& characteristic, Bytes value,
                                                        WriteType type) = 0;
    virtual boost::asio::awaitable<Outcome<void>> subscribe(const CharacteristicInfo& characteristic) = 0;
    // The notifications of every subscribed characteristic of this peripheral.
    virtual boost::asio::awaitable<Outcome<NotificationStream>> notifications() = 0;
};

using PeripheralHandle = std::shared_ptr<Peripheral>;

class Adapter {
public:
    virtual ~Adapter() = default;

    // The events that happen from now on.
    virtual boost::asio::awaitable<Outcome<EventStream>> events() = 0;
    // Discovery of every Bluetooth LE device, no service filter.
    virtual boost::asio::awaitable<Outcome<void>> start_scan() = 0;
    virtual boost::asio::awaitable<Outcome<void>> stop_scan() = 0;
    // The peripherals this adapter knows, also after discovery has stopped.
    virtual boost::asio::awaitable<Outcome<std::vector<PeripheralHandle>>> peripherals() = 0;
    virtual boost::asio::awaitable<Outcome<PeripheralHandle>> peripheral(const std::string& id) = 0;
};

using AdapterHandle = std::shared_ptr<Adapter>;

// The manager of the system's Bluetooth radios.
class Central {
public:
    virtual ~Central() = default;
    // In the system's order.
    virtual boost::asio::awaitable<Outcome<std::vector<AdapterHandle>>> adapters() = 0;
};

}  // namespace brevanta::bluetooth
