/*
 * Runs a discovery on the adapter for a limited window and turns what it saw into device lists.
 * Adapter events fill two maps keyed by device id, one of handles and one of entries, and a
 * periodic tick asks the handles for their properties and rewrites the entries that differ. The
 * plain and the streamed scan share one coroutine; a callback, when given, receives lists while
 * the scan runs. A stop request travels through a flag in the shared link state, which a new scan
 * clears as it starts.
 */
#include "bluetooth/scan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "bluetooth/link_state.hpp"
#include "serial/port_names.hpp"

namespace brevanta::bluetooth {
namespace {

using Clock = std::chrono::steady_clock;

// What one run keeps; dropped when the run ends.
struct ScanRun {
    AdapterHandle adapter;
    EventStream events;
    PeripheralMap peripherals;
    ScanMap entries;
    // Streamed scan only: an event changed the maps since the last tick.
    bool changed_by_event = false;
};

std::string joined_signature(const std::vector<BleScanEntry>& list) {
    return fmt::format("{}", fmt::join(scan_signature(list), ";"));
}

// Keeps both maps in step with one event. A new device gets a placeholder entry here; its name and
// signal strength come from the next refresh.
boost::asio::awaitable<void> handle_event(ScanRun& run, const AdapterEvent& event) {
    switch (event.kind) {
        case AdapterEventKind::DeviceDiscovered:
        case AdapterEventKind::DeviceUpdated: {
            auto peripheral = co_await run.adapter->peripheral(event.peripheral_id);
            if (!peripheral) co_return;
            const auto& key = event.peripheral_id;
            const auto address = peripheral.value()->address();
            run.peripherals[key] = peripheral.value();
            // A known entry stays as it is, because writing the placeholder again would lose the
            // name and rssi already gathered.
            if (!run.entries.contains(key)) {
                run.entries[key] = BleScanEntry{key, "Unknown", address, std::nullopt};
                run.changed_by_event = true;
            }
            co_return;
        }
        case AdapterEventKind::DeviceDisconnected: {
            // The two erase counts are added rather than joined with ||, which would skip the
            // second erase once the first had removed something.
            const bool held = run.peripherals.erase(event.peripheral_id) + run.entries.erase(event.peripheral_id) > 0;
            if (held) run.changed_by_event = true;
            co_return;
        }
        default: co_return;
    }
}

// Set-up, the loop of events, ticks and the deadline, and the stop of the discovery. Answers
// the final list: a streamed scan's last reported list, else every device of the map.
boost::asio::awaitable<Outcome<std::vector<BleScanEntry>>> run_scan(std::optional<std::uint64_t> duration_secs,
                                                                    const ScanUpdate& on_update) {
    auto& state = link_state();
    const auto& timing = link_timing();
    // Cleared before the first wait, so a stop that arrives during the set-up below is still seen
    // by the loop's first check.
    state.scan_stop.store(false);
    auto adapter = co_await get_adapter();
    if (!adapter) co_return zelvoft::fail(adapter.error());
    // Ends a discovery that may still be running; its result is ignored, and the pause gives the
    // adapter time to settle.
    co_await adapter.value()->stop_scan();
    co_await async::sleep_for(timing.scan_settle);
    // The stream is opened before discovery starts, so that the first devices found already have a
    // receiver.
    auto events = co_await adapter.value()->events();
    if (!events) co_return zelvoft::fail("Events stream error: " + events.error());
    if (auto started = co_await adapter.value()->start_scan(); !started) {
        events.value()->close_receiver();
        co_return zelvoft::fail("Start scan error: " + started.error());
    }
    // The cut happens before the conversion to seconds: no value gives 3, and 7200 gives 3600.
    const auto window = std::chrono::seconds(std::min(duration_secs.value_or(kDefaultScanSecs), kMaxScanSecs));
    const auto deadline = Clock::now() + window;
    ScanRun run{adapter.value(), events.value(), {}, {}, false};
    std::vector<BleScanEntry> last_list;
    std::string last_signature;
    auto next_tick = Clock::now() + timing.scan_tick;
    bool events_ended = false;
    std::minstd_rand chooser(std::random_device{}());

    enum class Ready { Event, Tick, Deadline };
    while (!state.scan_stop.load()) {
        std::optional<AdapterEvent> event = events_ended ? std::nullopt : run.events->try_receive();
        auto now = Clock::now();
        // Nothing is ready, so wait for an event, but no longer than to the next tick or the
        // deadline. That bound also limits how long a stop request goes unnoticed during a wait.
        if (!event && now < deadline && now < next_tick) {
            const auto wake = std::min(deadline, next_tick);
            // An ended stream is not asked again: the loop sleeps until its next tick.
            if (events_ended) {
                co_await async::sleep_for(wake - now);
                continue;
            }
            auto received = co_await run.events->receive(wake - now);
            if (received.status == async::ReceiveStatus::Closed) events_ended = true;
            if (received.status != async::ReceiveStatus::Value) continue;
            event = std::move(received.value);
            // The wait took time, so a tick or the deadline may have become due along with the
            // event.
            now = Clock::now();
        }
        // Whatever is ready is taken in a random order, so that a stream of events cannot
        // hold back the ticks or the deadline.
        std::vector<Ready> ready;
        if (event) ready.push_back(Ready::Event);
        if (now >= next_tick) ready.push_back(Ready::Tick);
        if (now >= deadline) ready.push_back(Ready::Deadline);
        // The list is never empty here: the wait above is passed only with an event in hand or
        // with a tick or the deadline due. Otherwise size() - 1 would wrap around.
        const auto choice = ready[std::uniform_int_distribution<std::size_t>(0, ready.size() - 1)(chooser)];
        if (choice == Ready::Deadline) break;
        if (choice == Ready::Event) {
            co_await handle_event(run, *event);
            // A tick that was due stays due, since next_tick is untouched, and competes again in
            // the next pass.
            continue;
        }
        // The tick. An event taken but not chosen goes back to be handled first.
        if (event) co_await handle_event(run, *event);
        const bool refreshed = co_await refresh_scan_devices(run.peripherals, run.entries);
        // The refresh result alone is not enough. A new device without properties equals its
        // placeholder, so the refresh reports no change although the list has grown, and a removed
        // device is not visited at all.
        if (on_update && (refreshed || run.changed_by_event)) {
            auto list = collect_scan_devices(run.entries);
            auto signature = joined_signature(list);
            if (signature != last_signature) {
                on_update(to_bluetooth_device_list(list));
                last_signature = std::move(signature);
            }
            // Stored even when the signature is unchanged, so a new address, which the signature
            // leaves out, still reaches the final list.
            last_list = std::move(list);
            run.changed_by_event = false;
        }
        // A tick that came late is delivered once; the ones missed meanwhile are skipped.
        while (next_tick <= Clock::now()) next_tick += timing.scan_tick;
    }

    // Both ways out of the loop, deadline and stop request, come through here. If stopping fails,
    // the caller gets the error instead of the list.
    if (auto stopped = co_await run.adapter->stop_scan(); !stopped) {
        co_return zelvoft::fail("Stop scan error: " + stopped.error());
    }
    if (on_update) co_return last_list;
    co_return collect_scan_devices(run.entries);
}

}  // namespace

void to_json(zelvoft::Json& json, const BluetoothDeviceInfo& device) {
    json = zelvoft::Json::object();
    json["name"] = device.name;
    json["id"] = device.id;
    json["address"] = device.address;
    json["rssi"] = device.rssi;
    json["services"] = device.services;
}

// Builds a fresh entry per peripheral and stores it only when it differs from the old one; the
// answer tells whether one did. The iteration stays open across the waits, so `peripherals` must
// not change until this finishes.
boost::asio::awaitable<bool> refresh_scan_devices(const PeripheralMap& peripherals, ScanMap& entries) {
    bool changed = false;
    for (const auto& [key, peripheral] : peripherals) {
        const auto found = entries.find(key);
        const auto previous = found == entries.end() ? std::nullopt : std::optional(found->second);
        const auto address = peripheral->address();
        auto properties = co_await peripheral->properties();
        BleScanEntry entry{key, "Unknown", address, std::nullopt};
        // The request can succeed and still carry no properties; both cases fall through to the
        // previous entry.
        if (properties && properties.value()) {
            const auto& reported = *properties.value();
            const auto trimmed = std::string(serial::trim_unicode_space(reported.local_name.value_or("")));
            // A blank name does not erase a known one: "Sensor" followed by a name of spaces stays
            // "Sensor".
            entry.name = !trimmed.empty() ? trimmed : previous ? previous->name : "Unknown";
            entry.rssi = reported.rssi ? reported.rssi : previous ? previous->rssi : std::nullopt;
        } else if (previous) {
            entry = *previous;
        }
        if (previous && *previous == entry) continue;
        entries[key] = std::move(entry);
        changed = true;
    }
    co_return changed;
}

std::vector<BleScanEntry> collect_scan_devices(const ScanMap& entries) {
    // The map is ordered by id byte by byte already.
    std::vector<BleScanEntry> list;
    list.reserve(entries.size());
    for (const auto& [key, entry] : entries) list.push_back(entry);
    return list;
}

// One part per device in the order given, such as "id|name|-60". A missing rssi counts as 0, so
// going from none to 0 is not a change.
std::vector<std::string> scan_signature(const std::vector<BleScanEntry>& entries) {
    std::vector<std::string> parts;
    parts.reserve(entries.size());
    for (const auto& entry : entries) parts.push_back(fmt::format("{}|{}|{}", entry.id, entry.name, entry.rssi.value_or(0)));
    return parts;
}

// Fills the gaps the page should not see: a missing address becomes the id and a missing rssi
// becomes 0. Services are left empty.
std::vector<BluetoothDeviceInfo> to_bluetooth_device_list(const std::vector<BleScanEntry>& entries) {
    std::vector<BluetoothDeviceInfo> devices;
    devices.reserve(entries.size());
    for (const auto& entry : entries) {
        devices.push_back(BluetoothDeviceInfo{std::string(serial::trim_unicode_space(entry.name)), entry.id,
                                              entry.address.value_or(entry.id), entry.rssi.value_or(0), {}});
    }
    return devices;
}

boost::asio::awaitable<Outcome<std::vector<BluetoothDeviceInfo>>> scan(std::optional<std::uint64_t> duration_secs) {
    // The empty function selects the plain mode of the shared run, which then answers every entry
    // left in the map.
    const ScanUpdate no_updates;
    auto list = co_await run_scan(duration_secs, no_updates);
    if (!list) co_return zelvoft::fail(list.error());
    co_return to_bluetooth_device_list(list.value());
}

// The callback is taken by value, so it lives as long as this coroutine while the run holds a
// reference to it. It must not be empty, because the last call is made without a test.
boost::asio::awaitable<Outcome<void>> scan_stream(ScanUpdate on_update, std::optional<std::uint64_t> duration_secs) {
    auto last_list = co_await run_scan(duration_secs, on_update);
    if (!last_list) co_return zelvoft::fail(last_list.error());
    on_update(to_bluetooth_device_list(last_list.value()));
    co_return Outcome<void>();
}

boost::asio::awaitable<void> stop_scan() {
    // The flag is set before the adapter is fetched, so running loops end even when there is no
    // adapter.
    link_state().scan_stop.store(true);
    auto adapter = co_await get_adapter();
    if (adapter) co_await adapter.value()->stop_scan();
}

}  // namespace brevanta::bluetooth
