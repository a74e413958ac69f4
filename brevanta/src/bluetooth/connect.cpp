/*
 * Opens the Bluetooth LE link as a chain of coroutines, from finding the device in the adapter's
 * cache to a running notification pump. `connect` ends the earlier link, looks the device up and
 * hands it to `connect_pipeline`, which connects, obtains the services and picks the two
 * characteristics. The choice itself is made by plain functions that work only on their arguments.
 * The pipeline then stores the result in the shared link state, and `subscribe_rx` reads it back
 * from there, so storing must come before subscribing. If the pipeline fails, `connect` tears the
 * link down and still returns the pipeline's own error.
 */
#include "bluetooth/connect.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <chrono>

#include "bluetooth/disconnect.hpp"
#include "bluetooth/link_log.hpp"
#include "bluetooth/link_state.hpp"

namespace brevanta::bluetooth {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, rounded down: 1999 microseconds give 1. The steady clock keeps the figure
// right when the system time is changed.
long long elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// None, or Some("text") with quotes and backslashes escaped, as the log lines show options.
std::string debug_optional(const std::optional<std::string>& text) {
    if (!text) return "None";
    return fmt::format("Some({:?})", *text);
}

// ["a", "b"] — each text quoted.
std::string quoted_list(const std::vector<std::string>& texts) { return fmt::format("{}", texts); }

// A request replaces the fallback entirely. The fallback is compared as it stands, so it has to be
// upper case already, while the characteristic's UUID and the request may use either case.
bool matches(const CharacteristicInfo& characteristic, const std::optional<std::string>& requested,
             std::string_view fallback) {
    return upper(characteristic.uuid) == (requested ? upper(*requested) : std::string(fallback));
}

// Plain string order of the UUIDs, case included. The sort is stable, so entries sharing a UUID
// keep the order in which they arrived.
template <class T>
std::vector<T> in_uuid_order(std::vector<T> items) {
    std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.uuid < b.uuid; });
    return items;
}

// Appends every notification to the queue until the stream ends or the task is aborted.
boost::asio::awaitable<void> notification_pump(NotificationStream stream, std::shared_ptr<ReceiveQueue> queue) {
    while (true) {
        // The wait happens without the queue's lock. The lock is taken only for the push and
        // released at the end of each round, so a quiet device never keeps readers of the queue
        // waiting.
        auto next = co_await stream->receive();
        if (next.status != async::ReceiveStatus::Value) break;
        auto guard = co_await queue->lock.lock();
        queue->units.push_back(std::move(next.value->value));
    }
    stream->close_receiver();
}

boost::asio::awaitable<Outcome<void>> subscribe_rx() {
    auto& state = link_state();
    std::optional<PeripheralHandle> peripheral;
    {
        // The handle is copied and the peripheral lock released at once, so the slow subscription
        // below does not block a task that wants to empty that slot.
        auto guard = co_await state.peripheral_lock.read();
        peripheral = state.peripheral;
    }
    // Held until the coroutine ends: `subscribe` works on `*state.rx`, and clearing the link needs
    // the write lock, so it cannot empty the slot in the middle of the subscription.
    auto rx_guard = co_await state.rx_lock.read();
    // Only a clear that ran since the link was stored empties RX: nothing left to subscribe.
    if (!state.rx) co_return Outcome<void>();
    if (!peripheral) co_return zelvoft::fail("No connected device");
    const auto started = Clock::now();
    link_log()->info("BLE desktop connect: subscribe start rx={}", state.rx->uuid);
    if (auto subscribed = co_await (*peripheral)->subscribe(*state.rx); !subscribed) {
        co_return zelvoft::fail("Subscribe error: " + subscribed.error());
    }
    link_log()->info("BLE desktop connect: notifications stream start");
    auto stream = co_await (*peripheral)->notifications();
    if (!stream) co_return zelvoft::fail("Notify stream error: " + stream.error());
    auto pump_guard = co_await state.pump_lock.lock();
    // The earlier pump is aborted before its slot is filled again, and the pump lock covers both
    // steps, so a concurrent clear sees either the old pump or the new one.
    if (auto earlier = std::exchange(state.pump, std::nullopt)) earlier->abort();
    state.pump = async::Task::spawn(co_await boost::asio::this_coro::executor,
                                    notification_pump(std::move(stream.value()), state.received));
    link_log()->info("BLE subscribe elapsed={}ms", elapsed_ms(started));
    co_return Outcome<void>();
}

// Any failure returns straight away without undoing anything; the caller does the cleanup. Nothing
// reaches the link state until both characteristics are chosen, so after an early failure the
// peripheral slot has not been filled here, although the device may already be connected.
boost::asio::awaitable<Outcome<void>> connect_pipeline(PeripheralHandle peripheral, const LinkRequest& request) {
    const auto connect_started = Clock::now();
    link_log()->info("BLE desktop connect: peripheral.connect start");
    if (auto connected = co_await peripheral->connect(); !connected) {
        co_return zelvoft::fail("Connect error: " + connected.error());
    }
    link_log()->info("BLE connect elapsed={}ms", elapsed_ms(connect_started));

    const auto discover_started = Clock::now();
    // Services the peripheral already knows spare a discovery. An empty list means none are known
    // yet, and the list must be read again after discovery because `services` is a copy taken
    // before it.
    auto services = co_await peripheral->services();
    if (services.empty()) {
        link_log()->info("BLE desktop connect: discover_services start");
        if (auto discovered = co_await peripheral->discover_services(); !discovered) {
            co_return zelvoft::fail("Discover services error: " + discovered.error());
        }
        services = co_await peripheral->services();
        link_log()->info("BLE desktop connect: discover_services done services={}", services.size());
    } else {
        link_log()->info("BLE desktop connect: using cached services={}", services.size());
    }
    // The choice below takes the first match, so the order decides between equals. Sorting
    // services and their characteristics makes the same device give the same TX and RX whatever
    // order the library lists them in.
    services = in_uuid_order(std::move(services));
    for (auto& service : services) service.characteristics = in_uuid_order(std::move(service.characteristics));
    link_log()->info("BLE discover elapsed={}ms", elapsed_ms(discover_started));
    std::vector<std::string> service_uuids;
    for (const auto& service : services) service_uuids.push_back(service.uuid);
    link_log()->info("BLE services: {}", quoted_list(service_uuids));

    const auto candidates = select_service_candidates(services, request.service_uuid);
    if (!candidates) co_return zelvoft::fail(candidates.error());
    link_log()->info("BLE desktop connect: service candidates={}", candidates.value().size());
    for (const auto& service : candidates.value()) {
        link_log()->info("BLE service {} characteristics: {}", service.uuid, quoted_list(describe_characteristics(service)));
    }
    const auto chosen = choose_characteristics(candidates.value(), request.tx_characteristic_uuid,
                                               request.rx_characteristic_uuid);
    // Both roles are required: a device offering only one of them is refused before anything is
    // stored.
    if (!chosen.tx || !chosen.rx) co_return zelvoft::fail("No TX/RX characteristic found");
    link_log()->info("BLE TX characteristic: {}", chosen.tx->uuid);
    link_log()->info("BLE RX characteristic: {}", chosen.rx->uuid);

    auto& state = link_state();
    {
        // Each slot is written under its own lock, released before the next is taken, which keeps
        // to one write lock at a time. A clear may therefore run between two of these steps, and
        // `subscribe_rx` checks for that.
        auto guard = co_await state.peripheral_lock.write();
        state.peripheral = peripheral;
    }
    {
        auto guard = co_await state.rx_lock.write();
        state.rx = chosen.rx;
    }
    {
        auto guard = co_await state.tx_lock.write();
        state.tx = chosen.tx;
    }
    co_return co_await subscribe_rx();
}

}  // namespace

// Changes only ASCII a to z, independent of the locale: "ffe1" becomes "FFE1", and digits, hyphens
// and bytes above 127 stay as they are.
std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    return result;
}

// A requested service must exist, whereas the default one is only a preference. With services A
// and B and no request, both are returned if neither is the default; a request for C fails
// instead. Services that share the wanted UUID are all kept.
Outcome<std::vector<ServiceInfo>> select_service_candidates(const std::vector<ServiceInfo>& services,
                                                           const std::optional<std::string>& requested) {
    std::vector<ServiceInfo> chosen;
    const auto wanted = requested ? upper(*requested) : std::string(kDefaultServiceUuid);
    for (const auto& service : services) {
        if (upper(service.uuid) == wanted) chosen.push_back(service);
    }
    // Has to come before the fallback below, or a request that matches nothing would silently
    // widen to every service.
    if (requested && chosen.empty()) return zelvoft::fail(fmt::format("Service UUID {} not found", wanted));
    if (chosen.empty()) return services;
    return chosen;
}

// Each service is judged on its own first, then fills only the roles still empty. TX and RX may
// thus come from different services: if the first can only be written and the second only
// notifies, TX is taken from the first and RX from the second. A role nothing fits stays empty.
LinkCharacteristics choose_characteristics(const std::vector<ServiceInfo>& candidates,
                                           const std::optional<std::string>& requested_tx,
                                           const std::optional<std::string>& requested_rx) {
    LinkCharacteristics link;
    for (const auto& service : candidates) {
        if (link.tx && link.rx) break;
        LinkCharacteristics own;
        for (const auto& characteristic : service.characteristics) {
            // The first match wins. The two tests are independent, so one characteristic can take
            // both roles when both requests name it.
            if (!own.tx && matches(characteristic, requested_tx, kDefaultTxUuid)) own.tx = characteristic;
            if (!own.rx && matches(characteristic, requested_rx, kDefaultRxUuid)) own.rx = characteristic;
        }
        // Roles nobody asked for fall back to what the characteristics can do; once this pass
        // runs it fills every empty role, an asked-for one included.
        if ((!own.tx && !requested_tx) || (!own.rx && !requested_rx)) {
            // Example: TX is asked for but absent, and RX is not asked for. If the default RX was
            // found, this pass is skipped and TX stays empty; if it was not, the pass runs and
            // also gives TX the first writable characteristic.
            for (const auto& characteristic : service.characteristics) {
                if (own.tx && own.rx) break;
                if (!own.tx && (characteristic.properties & (property::Write | property::WriteWithoutResponse))) {
                    own.tx = characteristic;
                }
                if (!own.rx && (characteristic.properties & (property::Notify | property::Indicate))) {
                    own.rx = characteristic;
                }
            }
        }
        // Earlier candidates take precedence; a later service never replaces a role that is
        // already filled.
        if (!link.tx) link.tx = own.tx;
        if (!link.rx) link.rx = own.rx;
    }
    return link;
}

std::vector<std::string> describe_characteristics(const ServiceInfo& service) {
    static constexpr std::pair<std::uint8_t, std::string_view> kNames[] = {
        {property::Broadcast, "BROADCAST"},
        {property::Read, "READ"},
        {property::WriteWithoutResponse, "WRITE_WITHOUT_RESPONSE"},
        {property::Write, "WRITE"},
        {property::Notify, "NOTIFY"},
        {property::Indicate, "INDICATE"},
        {property::AuthenticatedSignedWrites, "AUTHENTICATED_SIGNED_WRITES"},
        {property::ExtendedProperties, "EXTENDED_PROPERTIES"},
    };
    std::vector<std::string> described;
    for (const auto& characteristic : service.characteristics) {
        std::vector<std::string_view> names;
        // Names follow the order of the table, not that of the request. Without any known bit the
        // join is empty and the text is the UUID followed by a space.
        for (const auto& [bit, name] : kNames) {
            if (characteristic.properties & bit) names.push_back(name);
        }
        described.push_back(fmt::format("{} {}", characteristic.uuid, fmt::join(names, " | ")));
    }
    return described;
}

// The request is taken by value, so it lives in this coroutine's frame and the reference given to
// the pipeline stays valid across every suspension.
boost::asio::awaitable<Outcome<void>> connect(LinkRequest request) {
    const auto started = Clock::now();
    link_log()->info("BLE desktop connect begin: device_id={} service_uuid={} rx={} tx={}", request.device_id,
                     debug_optional(request.service_uuid), debug_optional(request.rx_characteristic_uuid),
                     debug_optional(request.tx_characteristic_uuid));
    co_await disconnect();
    link_log()->info("BLE desktop connect: previous connection cleanup done");
    auto adapter = co_await get_adapter();
    if (!adapter) co_return zelvoft::fail(adapter.error());
    link_log()->info("BLE desktop connect: adapter ready");
    auto known = co_await adapter.value()->peripherals();
    if (!known) co_return zelvoft::fail("Peripherals error: " + known.error());
    link_log()->info("BLE desktop connect: adapter cache peripherals={}", known.value().size());
    // Byte for byte: letter case matters.
    const auto found = std::find_if(known.value().begin(), known.value().end(),
                                    [&](const PeripheralHandle& each) { return each->id() == request.device_id; });
    link_log()->info("BLE connect lookup elapsed={}ms", elapsed_ms(started));
    if (found == known.value().end()) {
        co_return zelvoft::fail(
            fmt::format("Device {} not found in adapter cache. Please scan first and retry", request.device_id));
    }
    const auto peripheral = *found;
    auto linked = co_await connect_pipeline(peripheral, request);
    if (linked) {
        link_log()->info("BLE connect total elapsed={}ms", elapsed_ms(started));
        co_return linked;
    }
    link_log()->warn("BLE connect pipeline failed, cleanup and return error: {}", linked.error());
    {
        auto& state = link_state();
        auto guard = co_await state.peripheral_lock.write();
        // `disconnect` acts on the device in the slot. If the pipeline failed before storing it,
        // the slot is empty and the connection would be left open, so the handle is put there
        // first. A slot that is already filled is left alone.
        if (!state.peripheral) state.peripheral = peripheral;
    }
    co_await disconnect();
    co_return linked;
}

}  // namespace brevanta::bluetooth
