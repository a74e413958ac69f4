#pragma once
// A central library in the test's hands: peripherals whose calls answer, fail or hang as the
// test scripts them, and that count what was asked of them.
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "async/task.hpp"
#include "bluetooth/central.hpp"

namespace zelvoft::test {

using namespace brevanta::bluetooth;

// How one call answers: at once, after a pause, with an error, or never.
struct Script {
    std::optional<std::string> error;
    std::chrono::milliseconds delay{0};
    bool hangs = false;

    static Script ok() { return {}; }
    static Script fails(std::string text) { return {std::move(text), {}, false}; }
    static Script hang() { return {std::nullopt, {}, true}; }
};

inline boost::asio::awaitable<Outcome<void>> play(const Script& script) {
    if (script.hangs) co_await brevanta::async::sleep_for(std::chrono::hours(1));
    if (script.delay.count() > 0) co_await brevanta::async::sleep_for(script.delay);
    if (script.error) co_return zelvoft::fail(*script.error);
    co_return Outcome<void>();
}

// Scripts taken one per call; the last one stays for every later call.
class ScriptQueue {
public:
    void set(std::vector<Script> scripts) {
        std::lock_guard lock(mutex_);
        scripts_.assign(scripts.begin(), scripts.end());
    }
    Script next() {
        std::lock_guard lock(mutex_);
        if (scripts_.empty()) return Script::ok();
        auto script = scripts_.front();
        if (scripts_.size() > 1) scripts_.pop_front();
        return script;
    }

private:
    std::mutex mutex_;
    std::deque<Script> scripts_;
};

inline CharacteristicInfo characteristic(std::string uuid, std::uint8_t properties, std::string service = "0000ffe0-0000-1000-8000-00805f9b34fb") {
    return CharacteristicInfo{std::move(uuid), std::move(service), properties, {}, {}};
}

// The usual device: service FFE0 with FFE1 (write) and FFE2 (notify).
inline std::vector<ServiceInfo> default_services() {
    return {ServiceInfo{"0000ffe0-0000-1000-8000-00805f9b34fb",
                        {characteristic("0000ffe1-0000-1000-8000-00805f9b34fb", property::Write),
                         characteristic("0000ffe2-0000-1000-8000-00805f9b34fb", property::Notify | property::Read)}}};
}

class FakePeripheral final : public Peripheral {
public:
    FakePeripheral(std::string id, std::vector<ServiceInfo> services = default_services())
        : id_(std::move(id)), services_(std::move(services)) {}

    std::string id() const override { return id_; }
    std::string address() const override { return id_; }
    boost::asio::awaitable<Outcome<std::optional<PeripheralProperties>>> properties() override {
        std::lock_guard lock(mutex_);
        co_return advertised;
    }

    boost::asio::awaitable<Outcome<void>> connect() override {
        ++connects;
        auto played = co_await play(connect_script.next());
        if (played) connected = true;
        co_return played;
    }
    boost::asio::awaitable<Outcome<void>> disconnect() override {
        ++disconnects;
        auto played = co_await play(disconnect_script.next());
        if (played) connected = false;
        co_return played;
    }
    boost::asio::awaitable<Outcome<bool>> is_connected() override {
        ++state_queries;
        auto played = co_await play(state_script.next());
        if (!played) co_return zelvoft::fail(played.error());
        co_return connected.load();
    }
    boost::asio::awaitable<std::vector<ServiceInfo>> services() override {
        std::lock_guard lock(mutex_);
        co_return services_;
    }
    boost::asio::awaitable<Outcome<void>> discover_services() override {
        ++discoveries;
        co_return Outcome<void>();
    }
    boost::asio::awaitable<Outcome<Bytes>> read(const CharacteristicInfo&) override {
        ++reads;
        auto played = co_await play(read_script.next());
        if (!played) co_return zelvoft::fail(played.error());
        co_return Bytes{0xAB};
    }
    boost::asio::awaitable<Outcome<void>> write(const CharacteristicInfo& target, Bytes value, WriteType type) override {
        auto played = co_await play(write_script.next());
        std::lock_guard lock(mutex_);
        writes.push_back({target.uuid, std::move(value), type});
        co_return played;
    }
    boost::asio::awaitable<Outcome<void>> subscribe(const CharacteristicInfo& target) override {
        {
            std::lock_guard lock(mutex_);
            subscribed.push_back(target.uuid);
        }
        co_return co_await play(subscribe_script.next());
    }
    boost::asio::awaitable<Outcome<NotificationStream>> notifications() override {
        auto stream = brevanta::async::BoundedChannel<Notification>::create(64);
        std::lock_guard lock(mutex_);
        stream_ = stream;
        co_return stream;
    }

    // A notification from the device, as the library would deliver it.
    boost::asio::awaitable<void> notify(Bytes value) {
        NotificationStream stream;
        {
            std::lock_guard lock(mutex_);
            stream = stream_;
        }
        // Named: g++ 12 destroys a braced temporary passed by value to a coroutine twice.
        Notification notification{"0000ffe2-0000-1000-8000-00805f9b34fb", std::move(value)};
        if (stream) co_await stream->send(std::move(notification));
    }

    struct Written {
        std::string uuid;
        Bytes value;
        WriteType type;
    };
    std::vector<Written> written() {
        std::lock_guard lock(mutex_);
        return writes;
    }
    void advertise(std::optional<std::string> name, std::optional<std::int16_t> rssi) {
        std::lock_guard lock(mutex_);
        advertised = PeripheralProperties{std::move(name), rssi};
    }

    std::atomic<bool> connected{false};
    std::atomic<int> connects{0}, disconnects{0}, state_queries{0}, discoveries{0}, reads{0};
    ScriptQueue connect_script, disconnect_script, state_script, read_script, write_script, subscribe_script;
    std::vector<std::string> subscribed;

private:
    std::string id_;
    std::mutex mutex_;
    std::vector<ServiceInfo> services_;
    std::optional<PeripheralProperties> advertised;
    std::vector<Written> writes;
    NotificationStream stream_;
};

class FakeAdapter final : public Adapter {
public:
    boost::asio::awaitable<Outcome<EventStream>> events() override {
        auto stream = brevanta::async::BoundedChannel<AdapterEvent>::create(64);
        std::lock_guard lock(mutex_);
        stream_ = stream;
        co_return stream;
    }
    boost::asio::awaitable<Outcome<void>> start_scan() override {
        ++scan_starts;
        co_return co_await play(start_script.next());
    }
    boost::asio::awaitable<Outcome<void>> stop_scan() override {
        ++scan_stops;
        co_return co_await play(stop_script.next());
    }
    boost::asio::awaitable<Outcome<std::vector<PeripheralHandle>>> peripherals() override {
        std::lock_guard lock(mutex_);
        co_return known;
    }
    boost::asio::awaitable<Outcome<PeripheralHandle>> peripheral(const std::string& id) override {
        std::lock_guard lock(mutex_);
        for (const auto& each : known) {
            if (each->id() == id) co_return each;
        }
        co_return zelvoft::fail("unknown");
    }

    void add(PeripheralHandle peripheral) {
        std::lock_guard lock(mutex_);
        known.push_back(std::move(peripheral));
    }
    // The stream of the latest subscription, once there is one.
    EventStream stream() {
        std::lock_guard lock(mutex_);
        return stream_;
    }

    std::atomic<int> scan_starts{0}, scan_stops{0};
    ScriptQueue start_script, stop_script;

private:
    std::mutex mutex_;
    std::vector<PeripheralHandle> known;
    EventStream stream_;
};

class FakeCentral final : public Central {
public:
    explicit FakeCentral(std::vector<AdapterHandle> adapters) : adapters_(std::move(adapters)) {}
    boost::asio::awaitable<Outcome<std::vector<AdapterHandle>>> adapters() override {
        ++queries;
        co_return adapters_;
    }
    std::atomic<int> queries{0};

private:
    std::vector<AdapterHandle> adapters_;
};

}  // namespace zelvoft::test
