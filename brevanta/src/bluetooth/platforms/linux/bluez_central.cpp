/*
 * Drives BlueZ over D-Bus: a central lists adapters, an adapter lists devices, and all of them
 * share one bus connection and address their objects by path. Commands are coroutines that await a
 * bus call and pass its error text on as a failed Outcome. Events and notifications travel the
 * other way: a listener on the bus thread filters signals, and a Feed carries the matches over a
 * strand into a bounded channel that the caller reads. Notifications carry UUIDs that services()
 * cached earlier on the same peripheral object, so list the services before relying on them.
 */
#include "bluetooth/platforms/linux/bluez_central.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <mutex>
#include <string_view>

#include "async/task.hpp"
#include "bluetooth/platforms/linux/bluez_bus.hpp"
#include "bluetooth/platforms/linux/notification_gate.hpp"

namespace brevanta::bluetooth::platforms::bluez {
namespace {

// Capacity given to event and notification channels alike. The bus thread does not itself wait for
// room, because Feed::push spawns the send as a coroutine.
constexpr std::size_t kStreamCapacity = 1024;
// BlueZ's answer to a StopDiscovery from a client without a discovery of its own.
constexpr std::string_view kNoDiscoveryStarted = "org.bluez.Error.Failed: No discovery started";
// How often a connect looks whether BlueZ has resolved the device's services.
constexpr auto kResolvePoll = std::chrono::milliseconds(50);

// True for strict descendants only. With parent /org/bluez/hci1, the path /org/bluez/hci10/dev_X
// fails because the character after the prefix is '0' and not '/'. The size test comes first: it
// keeps the index in range and turns away the parent itself and the parent with a bare trailing
// slash.
bool is_below(const std::string& path, const std::string& parent) {
    return path.size() > parent.size() + 1 && path.compare(0, parent.size(), parent) == 0 && path[parent.size()] == '/';
}

// BlueZ names a device's object after its address: .../dev_AA_BB_CC_DD_EE_FF.
std::optional<std::string> device_address(const std::string& path, const std::string& adapter_path) {
    if (!is_below(path, adapter_path)) return std::nullopt;
    // The extra 1 skips the slash, which is_below has just proved to be there.
    auto name = path.substr(adapter_path.size() + 1);
    // GATT objects live deeper, as in dev_AA_BB_CC_DD_EE_FF/service0010; the remaining slash rules
    // them out, so a signal about a service is not taken for one about its device.
    if (name.rfind("dev_", 0) != 0 || name.find('/') != std::string::npos) return std::nullopt;
    auto address = name.substr(4);
    // After the four characters of "dev_" are cut, AA_BB_CC_DD_EE_FF becomes AA:BB:CC:DD:EE:FF.
    // The form is not checked further.
    std::replace(address.begin(), address.end(), '_', ':');
    return address;
}

// Changes ASCII letters only, whatever the locale, so UUIDs compare equal regardless of the case
// they were reported in.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

// Combines the flag names into one mask: {"read", "notify"} gives Read | Notify. Names absent from
// the table add nothing, and repeated ones change nothing.
std::uint8_t property_bits(const std::vector<std::string>& flags) {
    static const std::map<std::string, std::uint8_t> kBits = {
        {"broadcast", property::Broadcast},
        {"read", property::Read},
        {"write-without-response", property::WriteWithoutResponse},
        {"write", property::Write},
        {"notify", property::Notify},
        {"indicate", property::Indicate},
        {"authenticated-signed-writes", property::AuthenticatedSignedWrites},
        {"extended-properties", property::ExtendedProperties},
    };
    std::uint8_t bits = 0;
    for (const auto& flag : flags) {
        if (const auto found = kBits.find(flag); found != kBits.end()) bits |= found->second;
    }
    return bits;
}

template <class T>
boost::asio::awaitable<void> send_value(std::shared_ptr<async::BoundedChannel<T>> channel, T value) {
    // Channel and value are parameters by value, so the coroutine's frame owns both for as long as
    // the send takes, after push() has long returned.
    co_await channel->send(std::move(value));
}

// Hands values from the bus thread to a stream's receiver, in the order they came.
template <class T>
class Feed {
public:
    Feed(boost::asio::any_io_executor executor, std::shared_ptr<async::BoundedChannel<T>> channel)
        : strand_(boost::asio::make_strand(std::move(executor))), channel_(channel) {}

    // False once the receiver has gone.
    bool push(T value) const {
        auto channel = channel_.lock();
        if (!channel) return false;
        // The strand starts the sends in the order of the pushes even when several threads run the
        // executor. A true result therefore means handed over, not yet received.
        boost::asio::co_spawn(strand_, send_value(std::move(channel), std::move(value)), boost::asio::detached);
        return true;
    }
    void close() const {
        if (auto channel = channel_.lock()) {
            // Posted to the same strand as the sends, so values pushed before the close have their
            // sends started first.
            boost::asio::post(strand_, [channel] { channel->close_sender(); });
        }
    }
    bool gone() const { return channel_.expired(); }

private:
    boost::asio::strand<boost::asio::any_io_executor> strand_;
    // Weak, because the bus keeps the listener and the listener keeps this feed: a strong pointer
    // would hold the channel open after the caller dropped its stream, and gone() could not turn
    // true.
    std::weak_ptr<async::BoundedChannel<T>> channel_;
};

// Listeners whose stream's receiver has gone are dropped at the next subscription.
class Listeners {
public:
    explicit Listeners(std::shared_ptr<BluezBus> bus) : bus_(std::move(bus)) {}
    ~Listeners() {
        // The bus is shared and may outlive this owner, so whatever is still registered has to be
        // taken off here.
        for (const auto& [id, gone] : entries_) bus_->stop_listening(id);
    }
    void add(std::uint64_t id, std::function<bool()> gone) {
        std::lock_guard lock(mutex_);
        // Pruning runs before the new entry is appended, so each subscription clears up after
        // earlier ones and the list does not grow with streams that were opened and dropped.
        std::erase_if(entries_, [this](const auto& entry) {
            if (!entry.second()) return false;
            bus_->stop_listening(entry.first);
            return true;
        });
        entries_.emplace_back(id, std::move(gone));
    }

private:
    // Shared ownership keeps the bus alive until the destructor has unregistered the listeners.
    std::shared_ptr<BluezBus> bus_;
    std::mutex mutex_;
    // Listener id on the bus, paired with the test that tells whether its receiver has gone.
    std::vector<std::pair<std::uint64_t, std::function<bool()>>> entries_;
};

Outcome<void> to_outcome(const zelvoft::Result<Done>& done) {
    if (!done) return zelvoft::fail(done.error());
    return {};
}

// One device, addressed by its object path. It must be owned by a shared_ptr, since
// notifications() calls shared_from_this(). The UUID cache, the gate and the listeners belong to
// this object and not to the device: a second object for the same device starts with an empty
// cache.
class BluezPeripheral final : public Peripheral, public std::enable_shared_from_this<BluezPeripheral> {
public:
    // Copies the bus into bus_ before moving it into listeners_. Members are initialised in
    // declaration order, so bus_ has to stay declared ahead of listeners_, or it would be left
    // null.
    BluezPeripheral(std::shared_ptr<BluezBus> bus, std::string path, std::string address)
        : bus_(bus), path_(std::move(path)), address_(std::move(address)), listeners_(std::move(bus)) {}

    std::string id() const override { return address_; }
    std::string address() const override { return address_; }

    boost::asio::awaitable<Outcome<std::optional<PeripheralProperties>>> properties() override {
        auto all = co_await bus_->get_all(path_, kDeviceInterface);
        if (!all) co_return zelvoft::fail(all.error());
        // A property that is missing or of another type becomes nullopt and not an error; a device
        // may well have no Name or no current RSSI.
        PeripheralProperties reported{property<std::string>(all.value(), "Name"),
                                      property<std::int16_t>(all.value(), "RSSI")};
        co_return std::optional<PeripheralProperties>(std::move(reported));
    }

    // Succeeds only once ServicesResolved reads true, so services() can be called straight
    // afterwards.
    boost::asio::awaitable<Outcome<void>> connect() override {
        if (auto connected = co_await bus_->call(path_, kDeviceInterface, "Connect"); !connected) {
            co_return zelvoft::fail(connected.error());
        }
        // BlueZ exports the GATT objects while it resolves them; the services are complete
        // only once it says so.
        co_return co_await services_resolved();
    }

    boost::asio::awaitable<Outcome<void>> disconnect() override {
        co_return to_outcome(co_await bus_->call(path_, kDeviceInterface, "Disconnect"));
    }

    boost::asio::awaitable<Outcome<bool>> is_connected() override {
        co_return co_await flag("Connected");
    }

    // Joins one snapshot of the object tree by back references: a service names its Device, a
    // characteristic its Service, a descriptor its Characteristic. The whole tree is scanned at
    // each level, and results come out in path order.
    boost::asio::awaitable<std::vector<ServiceInfo>> services() override {
        auto tree = co_await bus_->objects();
        // A failed call yields an empty list, the same as a device without services, and leaves
        // the UUIDs cached earlier in place.
        if (!tree) co_return std::vector<ServiceInfo>{};
        std::vector<ServiceInfo> services;
        std::map<std::string, std::string> uuids_by_path;
        for (const auto& [service_path, interfaces] : tree.value()) {
            const auto service = interfaces.find(kServiceInterface);
            // A missing Device property compares as nullopt, which differs from every path, so
            // such a service is skipped. The two inner loops rely on the same comparison.
            if (service == interfaces.end() || property<std::string>(service->second, "Device") != path_) continue;
            ServiceInfo info{lower(property<std::string>(service->second, "UUID").value_or("")), {}};
            for (const auto& [characteristic_path, inner] : tree.value()) {
                const auto characteristic = inner.find(kCharacteristicInterface);
                if (characteristic == inner.end() ||
                    property<std::string>(characteristic->second, "Service") != service_path) {
                    continue;
                }
                CharacteristicInfo described;
                described.uuid = lower(property<std::string>(characteristic->second, "UUID").value_or(""));
                described.service_uuid = info.uuid;
                described.properties = property_bits(
                    property<std::vector<std::string>>(characteristic->second, "Flags").value_or(std::vector<std::string>{}));
                // The handle is the object path; read(), write() and subscribe() use it as the
                // target of their calls.
                described.handle = characteristic_path;
                for (const auto& [descriptor_path, innermost] : tree.value()) {
                    const auto descriptor = innermost.find(kDescriptorInterface);
                    if (descriptor == innermost.end() ||
                        property<std::string>(descriptor->second, "Characteristic") != characteristic_path) {
                        continue;
                    }
                    described.descriptors.push_back(lower(property<std::string>(descriptor->second, "UUID").value_or("")));
                }
                // Has to come before the next line, which moves the description and its UUID away.
                uuids_by_path[characteristic_path] = described.uuid;
                info.characteristics.push_back(std::move(described));
            }
            services.push_back(std::move(info));
        }
        {
            // Replaced as a whole under the lock, because uuid_of() reads the map on the bus
            // thread. The lock is not held across a co_await.
            std::lock_guard lock(uuids_mutex_);
            characteristic_uuids_ = std::move(uuids_by_path);
        }
        co_return services;
    }

    boost::asio::awaitable<Outcome<void>> discover_services() override { co_return co_await services_resolved(); }

    boost::asio::awaitable<Outcome<Bytes>> read(const CharacteristicInfo& characteristic) override {
        // ReadValue takes a dictionary of options, which must be written to the message even when
        // it is empty.
        const BluezBus::Arguments no_options = [](sdbus::MethodCall& call) { call << std::map<std::string, sdbus::Variant>{}; };
        // The gate hears of the read before the call goes out, since signals for this
        // characteristic can be dispatched on the bus thread while the coroutine still waits.
        gate_.read_started(characteristic.handle);
        auto value = co_await bus_->call_for_bytes(characteristic.handle, kCharacteristicInterface, "ReadValue", no_options);
        // Runs for a failed read too, with nullopt, so the gate learns that the read is over. The
        // bytes are copied here because they are moved to the caller below.
        gate_.read_ended(characteristic.handle, value ? std::optional(value.value()) : std::nullopt);
        if (!value) co_return zelvoft::fail(value.error());
        co_return std::move(value.value());
    }

    boost::asio::awaitable<Outcome<void>> write(const CharacteristicInfo& characteristic, Bytes value,
                                                WriteType type) override {
        // BlueZ's names for the two kinds of write: a command goes unacknowledged, a request waits
        // for the device's response.
        const std::string kind = type == WriteType::WithoutResponse ? "command" : "request";
        const BluezBus::Arguments value_and_kind = [value = std::move(value), kind](sdbus::MethodCall& call) {
            call << value << std::map<std::string, sdbus::Variant>{{"type", sdbus::Variant(kind)}};
        };
        co_return to_outcome(co_await bus_->call(characteristic.handle, kCharacteristicInterface, "WriteValue", value_and_kind));
    }

    boost::asio::awaitable<Outcome<void>> subscribe(const CharacteristicInfo& characteristic) override {
        auto started = co_await bus_->call(characteristic.handle, kCharacteristicInterface, "StartNotify");
        // Only after StartNotify has succeeded; a refused subscription leaves the gate unchanged.
        if (started) gate_.subscribed(characteristic.handle);
        co_return to_outcome(started);
    }

    // Opens a stream over all of the device's characteristics; it does not itself turn
    // notifications on. Only signals dispatched after listen() reach it, so open it before
    // subscribe() to miss nothing.
    boost::asio::awaitable<Outcome<NotificationStream>> notifications() override {
        auto stream = async::BoundedChannel<Notification>::create(kStreamCapacity);
        auto feed = std::make_shared<Feed<Notification>>(co_await boost::asio::this_coro::executor, stream);
        // The bus stores the listener and this object holds the bus. A strong pointer in the
        // listener would close that circle, and the destructor that unregisters the listener would
        // not run.
        std::weak_ptr<BluezPeripheral> weak_self = shared_from_this();
        const auto id = bus_->listen([feed, weak_self, device = path_](const BluezSignal& signal) {
            const auto* changed = std::get_if<PropertiesChanged>(&signal);
            if (!changed) return;
            // The property is optional here: a change that does not mention Connected gives
            // nullopt, which is not equal to false, so only an explicit false closes the stream.
            if (changed->path == device && changed->interface == kDeviceInterface &&
                property<bool>(changed->changed, "Connected") == false) {
                feed->close();  // the link is gone, and its notifications with it
                return;
            }
            if (!is_below(changed->path, device) || changed->interface != kCharacteristicInterface) return;
            auto value = property<std::vector<std::uint8_t>>(changed->changed, "Value");
            // Held for the rest of the call, so the gate and the UUID cache cannot be destroyed
            // while the bus thread uses them.
            auto self = weak_self.lock();
            if (!value || !self) return;
            // The gate decides what becomes of the value. It also receives the feed's address,
            // which tells apart several streams open on one peripheral. The UUID is looked up per
            // signal and is empty if services() has not listed that characteristic.
            self->gate_.changed(changed->path, std::move(*value), feed.get(),
                                [feed, uuid = self->uuid_of(changed->path)](Bytes notified) {
                                    feed->push(Notification{uuid, std::move(notified)});
                                });
        });
        listeners_.add(id, [feed] { return feed->gone(); });
        co_return stream;
    }

private:
    // Reads a boolean property of the device. The name is taken by reference, so await the result
    // in the same expression when passing a literal, as the callers do; its temporary string lives
    // only that long.
    boost::asio::awaitable<Outcome<bool>> flag(const std::string& name) {
        auto value = co_await bus_->get_property(path_, kDeviceInterface, name);
        if (!value) co_return zelvoft::fail(value.error());
        if (const auto* flag = std::get_if<bool>(&value.value())) co_return *flag;
        co_return zelvoft::fail(name + " is not a boolean");
    }

    // Waits (bounded by the caller) until BlueZ has resolved the services, or the device is gone.
    boost::asio::awaitable<Outcome<void>> services_resolved() {
        while (true) {
            auto resolved = co_await flag("ServicesResolved");
            if (!resolved) co_return zelvoft::fail(resolved.error());
            if (resolved.value()) co_return Outcome<void>();
            // Checked on every round, because a device that dropped its link would otherwise be
            // polled without end.
            auto connected = co_await flag("Connected");
            if (!connected) co_return zelvoft::fail(connected.error());
            if (!connected.value()) co_return zelvoft::fail("Device disconnected before its services were resolved");
            // If the services resolve after 120 ms, the rounds at about 0, 50 and 100 ms sleep and
            // the one at 150 ms returns, leaving aside the time of the calls. Services already
            // resolved return without any sleep.
            co_await async::sleep_for(kResolvePoll);
        }
    }

    // Returns a copy, as services() may replace the map once the lock is released.
    std::string uuid_of(const std::string& characteristic_path) {
        std::lock_guard lock(uuids_mutex_);
        const auto found = characteristic_uuids_.find(characteristic_path);
        return found == characteristic_uuids_.end() ? std::string() : found->second;
    }

    std::shared_ptr<BluezBus> bus_;
    std::string path_;
    std::string address_;
    Listeners listeners_;
    std::mutex uuids_mutex_;
    // Characteristic object path to lower-case UUID, guarded by uuids_mutex_ and filled by
    // services().
    std::map<std::string, std::string> characteristic_uuids_;
    NotificationGate gate_;
};

class BluezAdapter final : public Adapter {
public:
    BluezAdapter(std::shared_ptr<BluezBus> bus, std::string path) : bus_(bus), path_(std::move(path)), listeners_(std::move(bus)) {}

    boost::asio::awaitable<Outcome<EventStream>> events() override {
        auto stream = async::BoundedChannel<AdapterEvent>::create(kStreamCapacity);
        auto feed = std::make_shared<Feed<AdapterEvent>>(co_await boost::asio::this_coro::executor, stream);
        // Captures the adapter's path by value and nothing of the adapter itself, so the listener
        // does not depend on its lifetime.
        const auto id = bus_->listen([feed, adapter = path_](const BluezSignal& signal) {
            if (const auto* added = std::get_if<InterfacesAdded>(&signal)) {
                const auto address = device_address(added->path, adapter);
                // Both tests are needed: the path must be a device directly under this adapter,
                // and the signal must bring the device interface and not just another interface on
                // the same object.
                if (address && added->interfaces.contains(kDeviceInterface)) {
                    feed->push(AdapterEvent{AdapterEventKind::DeviceDiscovered, *address});
                }
            } else if (const auto* removed = std::get_if<InterfacesRemoved>(&signal)) {
                const auto address = device_address(removed->path, adapter);
                const bool device = std::find(removed->interfaces.begin(), removed->interfaces.end(), kDeviceInterface) !=
                                    removed->interfaces.end();
                // A device object that BlueZ drops is reported as disconnected, whether or not it
                // was connected before.
                if (address && device) feed->push(AdapterEvent{AdapterEventKind::DeviceDisconnected, *address});
            } else if (const auto* changed = std::get_if<PropertiesChanged>(&signal)) {
                if (changed->path == adapter && changed->interface == kAdapterInterface) {
                    // Any change to the adapter's properties is reported alike, without an
                    // address; the receiver has to query what changed.
                    feed->push(AdapterEvent{AdapterEventKind::StateUpdate, {}});
                    return;
                }
                const auto address = device_address(changed->path, adapter);
                if (!address || changed->interface != kDeviceInterface) return;
                // Tests whether Connected is present, not its value. One signal gives one event:
                // {Connected: false, RSSI: -60} is only a disconnect, while {RSSI: -60} alone is
                // an update.
                if (const auto connected = property<bool>(changed->changed, "Connected")) {
                    feed->push(AdapterEvent{*connected ? AdapterEventKind::DeviceConnected
                                                       : AdapterEventKind::DeviceDisconnected,
                                            *address});
                } else {
                    feed->push(AdapterEvent{AdapterEventKind::DeviceUpdated, *address});
                }
            }
        });
        listeners_.add(id, [feed] { return feed->gone(); });
        co_return stream;
    }

    boost::asio::awaitable<Outcome<void>> start_scan() override {
        const BluezBus::Arguments low_energy_only = [](sdbus::MethodCall& call) {
            call << std::map<std::string, sdbus::Variant>{{"Transport", sdbus::Variant(std::string("le"))}};
        };
        // Set ahead of StartDiscovery so the scan begins limited to Low Energy; if BlueZ refuses
        // the filter, no scan is started.
        auto filtered = co_await bus_->call(path_, kAdapterInterface, "SetDiscoveryFilter", low_energy_only);
        if (!filtered) co_return zelvoft::fail(filtered.error());
        co_return to_outcome(co_await bus_->call(path_, kAdapterInterface, "StartDiscovery"));
    }

    boost::asio::awaitable<Outcome<void>> stop_scan() override {
        auto stopped = co_await bus_->call(path_, kAdapterInterface, "StopDiscovery");
        if (stopped) co_return Outcome<void>();
        // BlueZ keeps one discovery per client and refuses to stop ours when it has ended (a stop
        // before a start, or a second stop): ours is stopped all the same, even while another
        // program's discovery keeps the adapter discovering.
        if (stopped.error() == kNoDiscoveryStarted) co_return Outcome<void>();
        // For other refusals the adapter's own state decides: if it says it is not discovering,
        // the goal is met. If that query fails or is not a boolean, the error of the stop is
        // returned, not that of the query.
        auto discovering = co_await bus_->get_property(path_, kAdapterInterface, "Discovering");
        if (discovering && std::get_if<bool>(&discovering.value()) && !std::get<bool>(discovering.value())) {
            co_return Outcome<void>();
        }
        co_return zelvoft::fail(stopped.error());
    }

    boost::asio::awaitable<Outcome<std::vector<PeripheralHandle>>> peripherals() override {
        auto tree = co_await bus_->objects();
        if (!tree) co_return zelvoft::fail(tree.error());
        std::vector<PeripheralHandle> known;
        for (const auto& [path, interfaces] : tree.value()) {
            const auto device = interfaces.find(kDeviceInterface);
            // Devices of other adapters are in the same tree; the Adapter property picks out ours.
            if (device == interfaces.end() || property<std::string>(device->second, "Adapter") != path_) continue;
            const auto address = property<std::string>(device->second, "Address");
            if (!address) continue;
            // New objects on each call, so keep the handle whose services() and notifications()
            // are to work together.
            known.push_back(std::make_shared<BluezPeripheral>(bus_, path, *address));
        }
        co_return known;
    }

    boost::asio::awaitable<Outcome<PeripheralHandle>> peripheral(const std::string& id) override {
        auto known = co_await peripherals();
        if (!known) co_return zelvoft::fail(known.error());
        for (auto& each : known.value()) {
            // An exact comparison with the address as BlueZ reports it, so letter case matters.
            if (each->id() == id) co_return each;
        }
        co_return zelvoft::fail("Device " + id + " is not known to the adapter");
    }

private:
    std::shared_ptr<BluezBus> bus_;
    std::string path_;
    Listeners listeners_;
};

class BluezCentral final : public Central {
public:
    boost::asio::awaitable<Outcome<std::vector<AdapterHandle>>> adapters() override {
        auto bus = connected_bus();
        if (!bus) co_return zelvoft::fail(bus.error());
        auto tree = co_await bus.value()->objects();
        if (!tree) co_return zelvoft::fail(tree.error());
        std::vector<AdapterHandle> adapters;
        // Object paths in order: hci0 before hci1, the system's own order.
        for (const auto& [path, interfaces] : tree.value()) {
            // Each adapter takes its own share of the bus and can be used after the central is
            // gone.
            if (interfaces.contains(kAdapterInterface)) adapters.push_back(std::make_shared<BluezAdapter>(bus.value(), path));
        }
        co_return adapters;
    }

private:
    // The bus is opened on first use and kept; a failed open is tried again next time.
    zelvoft::Result<std::shared_ptr<BluezBus>> connected_bus() {
        // Held while opening, so two first callers at once end up with one connection instead of
        // two.
        std::lock_guard lock(mutex_);
        if (bus_) return bus_;
        auto opened = BluezBus::open();
        if (opened) bus_ = opened.value();
        return opened;
    }

    std::mutex mutex_;
    std::shared_ptr<BluezBus> bus_;
};

}  // namespace

// Makes no connection yet; a missing system bus shows up as an error from adapters().
std::shared_ptr<Central> make_bluez_central() { return std::make_shared<BluezCentral>(); }

}  // namespace brevanta::bluetooth::platforms::bluez
