#pragma once
// The process's connection to BlueZ on the system bus (DBUS_SYSTEM_BUS_ADDRESS is honoured):
// method calls on org.bluez objects, the object tree, and BlueZ's signals handed to whoever
// listens.
//
// sd-bus is not thread-safe, so every use of the connection, its proxies and its messages
// happens under one mutex: the bus thread holds it while it processes what came in, callers
// while they send. Replies are read into plain values on the bus thread, and the waiting
// coroutine resumes on its own executor. Listeners are called on the bus thread and must only
// hand on.
#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "async/pending.hpp"
#include "base/result.hpp"

namespace brevanta::bluetooth::platforms::bluez {

inline constexpr const char* kService = "org.bluez";
inline constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceInterface = "org.bluez.Device1";
inline constexpr const char* kServiceInterface = "org.bluez.GattService1";
inline constexpr const char* kCharacteristicInterface = "org.bluez.GattCharacteristic1";
inline constexpr const char* kDescriptorInterface = "org.bluez.GattDescriptor1";
inline constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
inline constexpr const char* kObjectManagerInterface = "org.freedesktop.DBus.ObjectManager";

// One property value read off the bus.
using PropertyValue = std::variant<std::monostate, bool, std::int16_t, std::string, std::vector<std::string>,
                                   std::vector<std::uint8_t>>;
using Properties = std::map<std::string, PropertyValue>;
// Interface name to its properties.
using Interfaces = std::map<std::string, Properties>;
using ObjectTree = std::map<std::string, Interfaces>;

struct PropertiesChanged {
    std::string path;
    std::string interface;
    Properties changed;
};
struct InterfacesAdded {
    std::string path;
    Interfaces interfaces;
};
struct InterfacesRemoved {
    std::string path;
    std::vector<std::string> interfaces;
};
using BluezSignal = std::variant<PropertiesChanged, InterfacesAdded, InterfacesRemoved>;

struct Done {};

// The text of a D-Bus error as callers see it.
std::string error_text(const sdbus::Error& error);

template <class T>
std::optional<T> property(const Properties& properties, const std::string& name) {
    const auto found = properties.find(name);
    if (found == properties.end()) return std::nullopt;
    if (const auto* value = std::get_if<T>(&found->second)) return *value;
    return std::nullopt;
}

class BluezBus {
public:
    using Listener = std::function<void(const BluezSignal&)>;
    // Writes a call's arguments; run under the bus mutex.
    using Arguments = std::function<void(sdbus::MethodCall&)>;
    // Reads a reply into plain values; run on the bus thread.
    template <class T>
    using Reader = std::function<T(sdbus::MethodReply&)>;

    // Connects to the system bus; the bus's error text when there is none.
    static zelvoft::Result<std::shared_ptr<BluezBus>> open();
    ~BluezBus();

    // Calls `method` of `interface` on the org.bluez object at `path`.
    // Callers pass named Arguments: g++ 12 destroys a temporary that is converted into a
    // coroutine's parameter twice.
    boost::asio::awaitable<zelvoft::Result<Done>> call(const std::string& path, const std::string& interface,
                                                       const std::string& method, const Arguments& arguments);
    boost::asio::awaitable<zelvoft::Result<Done>> call(const std::string& path, const std::string& interface,
                                                       const std::string& method);
    boost::asio::awaitable<zelvoft::Result<std::vector<std::uint8_t>>> call_for_bytes(const std::string& path,
                                                                                     const std::string& interface,
                                                                                     const std::string& method,
                                                                                     const Arguments& arguments);
    boost::asio::awaitable<zelvoft::Result<PropertyValue>> get_property(const std::string& path,
                                                                        const std::string& interface,
                                                                        const std::string& name);
    boost::asio::awaitable<zelvoft::Result<Properties>> get_all(const std::string& path, const std::string& interface);
    boost::asio::awaitable<zelvoft::Result<ObjectTree>> objects();

    std::uint64_t listen(Listener listener);
    void stop_listening(std::uint64_t id);

private:
    explicit BluezBus(std::unique_ptr<sdbus::IConnection> connection);
    // Bus mutex held.
    sdbus::IProxy& proxy(const std::string& path);
    void dispatch(sdbus::Message& message);
    void run_loop();
    void wake();

    // Sends the call and waits for its reply without holding a thread; aborting the waiting
    // coroutine drops the pending call.
    template <class T>
    boost::asio::awaitable<zelvoft::Result<T>> await_call(const std::string& path, const std::string& interface,
                                                          const std::string& method, Arguments arguments,
                                                          Reader<T> read_reply);

    std::mutex bus_mutex_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies_;
    int wake_fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread loop_;
    std::mutex listeners_mutex_;
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t next_listener_ = 1;
};

template <class T>
boost::asio::awaitable<zelvoft::Result<T>> BluezBus::await_call(const std::string& path, const std::string& interface,
                                                                const std::string& method, Arguments arguments,
                                                                Reader<T> read_reply) {
    using Answer = std::optional<zelvoft::Result<T>>;
    using Signature = void(boost::system::error_code, Answer);
    struct Waiter {
        std::mutex mutex;
        std::unique_ptr<async::detail::Pending<Signature>> completion;
        sdbus::PendingAsyncCall call;
        // Settles the waiter once, whoever comes first: the reply or the abort.
        void settle(boost::system::error_code error, Answer answer) {
            std::unique_ptr<async::detail::Pending<Signature>> taken;
            {
                std::lock_guard lock(mutex);
                taken = std::move(completion);
            }
            if (taken) taken->complete(error, std::move(answer));
        }
    };
    auto waiter = std::make_shared<Waiter>();
    auto answer = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, Signature>(
        [&](auto handler) {
            // Once the waiter can be settled (by the reply on the bus thread, or by an abort),
            // the waiting coroutine may resume on another thread and end, and with it the
            // frames that hold this initiation's captures and await_call's parameters. So
            // everything used from here on is first copied onto this stack.
            BluezBus* const bus = this;
            const auto pending = waiter;
            const std::string call_path = path;
            const std::string call_interface = interface;
            const std::string call_method = method;
            const Arguments write_arguments = arguments;
            const Reader<T> read = read_reply;
            {
                std::lock_guard lock(pending->mutex);
                pending->completion = async::detail::make_pending<Signature>(std::move(handler), [bus, pending] {
                    sdbus::PendingAsyncCall call;
                    {
                        std::lock_guard inner(pending->mutex);
                        call = pending->call;
                    }
                    {
                        std::lock_guard locked(bus->bus_mutex_);
                        call.cancel();
                    }
                    pending->settle(boost::asio::error::operation_aborted, std::nullopt);
                });
            }
            std::optional<zelvoft::Result<T>> unsent;
            {
                std::lock_guard locked(bus->bus_mutex_);
                try {
                    auto& target = bus->proxy(call_path);
                    auto message = target.createMethodCall(call_interface, call_method);
                    if (write_arguments) write_arguments(message);
                    auto call = target.callMethod(message, [pending, read](sdbus::MethodReply& reply, const sdbus::Error* error) {
                        if (error) {
                            pending->settle({}, zelvoft::Result<T>(zelvoft::fail(error_text(*error))));
                            return;
                        }
                        try {
                            pending->settle({}, zelvoft::Result<T>(read(reply)));
                        } catch (const sdbus::Error& unreadable) {
                            pending->settle({}, zelvoft::Result<T>(zelvoft::fail(error_text(unreadable))));
                        }
                    });
                    {
                        std::lock_guard lock(pending->mutex);
                        pending->call = call;
                    }
                    // Woken while the reply still waits for the bus mutex: the bus thread takes
                    // up the call's poll data anew.
                    bus->wake();
                } catch (const sdbus::Error& failed) {
                    unsent.emplace(zelvoft::fail(error_text(failed)));
                }
            }
            if (unsent) pending->settle({}, std::move(unsent));
        },
        boost::asio::use_awaitable);
    co_return std::move(*answer);
}

}  // namespace brevanta::bluetooth::platforms::bluez
