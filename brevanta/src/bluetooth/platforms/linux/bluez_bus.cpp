/*
 * Runs one system bus connection to BlueZ on a thread of its own and turns its traffic into plain
 * values. Incoming signals are decoded in `dispatch` and passed to the registered listeners, while
 * the property and object queries give `await_call` a writer for the arguments and a reader for
 * the reply. The connection is shared, so the loop uses it under `bus_mutex_` and lets go of that
 * lock while it sleeps. An eventfd wakes the loop when it has to look again, for instance to stop.
 */
#include "bluetooth/platforms/linux/bluez_bus.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cmath>

namespace brevanta::bluetooth::platforms::bluez {
namespace {

using RawProperties = std::map<std::string, sdbus::Variant>;
using RawInterfaces = std::map<std::string, RawProperties>;

// The type is the D-Bus signature: "b" boolean, "n" 16-bit integer, "s" string, "o" object path,
// "as" list of strings, "ay" bytes. A value of another type, such as "u", becomes an empty value
// rather than an error, and its property name still appears in the converted map.
PropertyValue plain(const sdbus::Variant& value) {
    const auto type = value.peekValueType();
    if (type == "b") return value.get<bool>();
    if (type == "n") return value.get<std::int16_t>();
    if (type == "s") return value.get<std::string>();
    if (type == "o") return std::string(value.get<sdbus::ObjectPath>());
    if (type == "as") return value.get<std::vector<std::string>>();
    if (type == "ay") return value.get<std::vector<std::uint8_t>>();
    return std::monostate{};
}

Properties plain(const RawProperties& raw) {
    Properties properties;
    for (const auto& [name, value] : raw) properties[name] = plain(value);
    return properties;
}

Interfaces plain(const RawInterfaces& raw) {
    Interfaces interfaces;
    for (const auto& [name, properties] : raw) interfaces[name] = plain(properties);
    return interfaces;
}

}  // namespace

// Gives "name: message", or the bare name when there is no message, so the text does not end in a
// dangling colon.
std::string error_text(const sdbus::Error& error) {
    if (error.getMessage().empty()) return error.getName();
    return fmt::format("{}: {}", error.getName(), error.getMessage());
}

// sdbus reports failures by throwing. Those raised while connecting or installing the signal rule
// are turned into a failed result here.
zelvoft::Result<std::shared_ptr<BluezBus>> BluezBus::open() {
    try {
        auto bus = std::shared_ptr<BluezBus>(new BluezBus(sdbus::createSystemBusConnection()));
        return bus;
    } catch (const sdbus::Error& error) {
        return zelvoft::fail(error_text(error));
    }
}

BluezBus::BluezBus(std::unique_ptr<sdbus::IConnection> connection) : connection_(std::move(connection)) {
    // One rule for every BlueZ signal, installed before the bus thread starts.
    connection_->addMatch("type='signal',sender='org.bluez'", [this](sdbus::Message& message) { dispatch(message); },
                          sdbus::floating_slot);
    // Must exist before the thread starts, because the loop polls it. Being non-blocking, it
    // cannot stall either side.
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    loop_ = std::thread([this] { run_loop(); });
}

BluezBus::~BluezBus() {
    // The flag is set before the wake-up, so the loop finds it when `poll` returns. The join comes
    // before the descriptor is closed and the connection released, since the loop uses both.
    stopping_ = true;
    wake();
    loop_.join();
    ::close(wake_fd_);
    std::lock_guard lock(bus_mutex_);
    // The proxies were created on this connection, so they go first.
    proxies_.clear();
    connection_.reset();
}

// Adds one to the eventfd's counter. Several calls before the loop gets round to reading add up
// and are taken by a single read.
void BluezBus::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof(one));
}

void BluezBus::run_loop() {
    while (!stopping_) {
        sdbus::IConnection::PollData wanted{};
        {
            // Held while messages are processed and the poll data fetched, then released before
            // `poll`, so other threads can use the connection while this one sleeps. Signal
            // handlers run from here, so `dispatch` and the listeners execute with this lock held
            // and should be brief.
            std::lock_guard lock(bus_mutex_);
            try {
                // Everything pending is handled first; the poll data is requested afterwards so
                // that it describes the connection as it is before sleeping.
                while (connection_->processPendingRequest()) {
                }
                wanted = connection_->getEventLoopPollData();
            } catch (const sdbus::Error&) {
                return;  // the bus has gone; calls fail from now on
            }
        }
        pollfd watched[2] = {{wanted.fd, wanted.events, 0}, {wake_fd_, POLLIN, 0}};
        const auto relative = wanted.getRelativeTimeout();
        // Microseconds are rounded up to milliseconds: 1500 give (1500 + 999) / 1000 = 2. Rounding
        // down would wake too early and spin until the timeout was due. The cap of 60000 keeps the
        // value within an int, and -1 waits until a descriptor is ready.
        const int timeout_ms = relative ? static_cast<int>(std::min<std::int64_t>((relative->count() + 999) / 1000, 60'000)) : -1;
        ::poll(watched, 2, timeout_ms);
        if (watched[1].revents & POLLIN) {
            // Reading resets the counter to zero; otherwise the descriptor would stay readable and
            // each later `poll` would return at once.
            std::uint64_t count = 0;
            [[maybe_unused]] const auto taken = ::read(wake_fd_, &count, sizeof(count));
        }
    }
}

// One proxy per object path, created on first use and then reused. If creation throws, the slot
// stays empty and the next call tries again.
sdbus::IProxy& BluezBus::proxy(const std::string& path) {
    auto& slot = proxies_[path];
    if (!slot) slot = sdbus::createProxy(*connection_, kService, path);
    return *slot;
}

void BluezBus::dispatch(sdbus::Message& message) {
    BluezSignal signal;
    try {
        const auto interface = message.getInterfaceName();
        const auto member = message.getMemberName();
        if (interface == kPropertiesInterface && member == "PropertiesChanged") {
            PropertiesChanged changed{message.getPath(), {}, {}};
            RawProperties raw;
            // Fields must be extracted in the order they have in the message body: interface name,
            // then the changed properties. The object's path comes from the message header
            // instead.
            message >> changed.interface >> raw;
            changed.changed = plain(raw);
            signal = std::move(changed);
        } else if (interface == kObjectManagerInterface && member == "InterfacesAdded") {
            // For the object manager's signals, the affected object is named in the body. The
            // header's path would be that of the manager itself.
            sdbus::ObjectPath path;
            RawInterfaces raw;
            message >> path >> raw;
            signal = InterfacesAdded{path, plain(raw)};
        } else if (interface == kObjectManagerInterface && member == "InterfacesRemoved") {
            sdbus::ObjectPath path;
            std::vector<std::string> interfaces;
            message >> path >> interfaces;
            signal = InterfacesRemoved{path, std::move(interfaces)};
        } else {
            return;
        }
    } catch (const sdbus::Error&) {
        return;  // a signal of another shape than BlueZ's: nothing to hand on
    }
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(listeners_mutex_);
        // The listeners are copied so they run without `listeners_mutex_` and may register or
        // remove listeners themselves. One removed after this copy can still receive the current
        // signal.
        for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
    }
    for (const auto& listener : listeners) listener(signal);
}

// Ids count upwards and are not handed out again after a removal, so an old id cannot remove a
// newer listener.
std::uint64_t BluezBus::listen(Listener listener) {
    std::lock_guard lock(listeners_mutex_);
    const auto id = next_listener_++;
    listeners_[id] = std::move(listener);
    return id;
}

// An unknown or already removed id has no effect.
void BluezBus::stop_listening(std::uint64_t id) {
    std::lock_guard lock(listeners_mutex_);
    listeners_.erase(id);
}

// Every argument handed to await_call is a named object of its parameter's type: g++ 12
// destroys a temporary that is converted into a coroutine's by-value parameter twice.
boost::asio::awaitable<zelvoft::Result<Done>> BluezBus::call(const std::string& path, const std::string& interface,
                                                             const std::string& method, const Arguments& arguments) {
    // The reply's content is ignored; its arrival is the whole result.
    const Reader<Done> read = [](sdbus::MethodReply&) { return Done{}; };
    co_return co_await await_call<Done>(path, interface, method, arguments, read);
}

boost::asio::awaitable<zelvoft::Result<Done>> BluezBus::call(const std::string& path, const std::string& interface,
                                                             const std::string& method) {
    const Arguments none;
    co_return co_await call(path, interface, method, none);
}

boost::asio::awaitable<zelvoft::Result<std::vector<std::uint8_t>>> BluezBus::call_for_bytes(
    const std::string& path, const std::string& interface, const std::string& method, const Arguments& arguments) {
    const Reader<std::vector<std::uint8_t>> read = [](sdbus::MethodReply& reply) {
        std::vector<std::uint8_t> bytes;
        reply >> bytes;
        return bytes;
    };
    co_return co_await await_call<std::vector<std::uint8_t>>(path, interface, method, arguments, read);
}

boost::asio::awaitable<zelvoft::Result<PropertyValue>> BluezBus::get_property(const std::string& path,
                                                                              const std::string& interface,
                                                                              const std::string& name) {
    // Captures copies of both names, so the writer does not depend on the caller's strings. The
    // interface is written before the property name, as "Get" expects.
    const Arguments arguments = [interface, name](sdbus::MethodCall& call) { call << interface << name; };
    const Reader<PropertyValue> read = [](sdbus::MethodReply& reply) {
        sdbus::Variant value;
        reply >> value;
        // A property of a type that `plain` does not cover counts as success with an empty value.
        return plain(value);
    };
    co_return co_await await_call<PropertyValue>(path, kPropertiesInterface, "Get", arguments, read);
}

boost::asio::awaitable<zelvoft::Result<Properties>> BluezBus::get_all(const std::string& path,
                                                                     const std::string& interface) {
    const Arguments arguments = [interface](sdbus::MethodCall& call) { call << interface; };
    const Reader<Properties> read = [](sdbus::MethodReply& reply) {
        RawProperties raw;
        reply >> raw;
        return plain(raw);
    };
    co_return co_await await_call<Properties>(path, kPropertiesInterface, "GetAll", arguments, read);
}

boost::asio::awaitable<zelvoft::Result<ObjectTree>> BluezBus::objects() {
    const Arguments none;
    const Reader<ObjectTree> read = [](sdbus::MethodReply& reply) {
        std::map<sdbus::ObjectPath, RawInterfaces> raw;
        reply >> raw;
        ObjectTree tree;
        // One reply carries every object with its interfaces and their properties, nested by path,
        // and each level is converted by the matching `plain`.
        for (const auto& [path, interfaces] : raw) tree[path] = plain(interfaces);
        return tree;
    };
    co_return co_await await_call<ObjectTree>("/", kObjectManagerInterface, "GetManagedObjects", none, read);
}

}  // namespace brevanta::bluetooth::platforms::bluez
