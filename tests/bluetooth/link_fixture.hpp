/*
 * Tests built on this fixture share process-wide state with the link: the constructor installs the
 * fake central and shortens two global timing tables, and the destructor clears the link before it
 * puts the defaults back. Test bodies stay synchronous, because run blocks until a coroutine has
 * ended on the pool. Tests script the fakes to steer what the link meets, then look at slots to
 * see what it holds.
 */
#pragma once
// The process's Bluetooth link over a fake central with one adapter and one device, with
// short time limits, and a pool on which the test runs the link's coroutines.
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include "bluetooth/disconnect.hpp"
#include "bluetooth/fake_central.hpp"
#include "bluetooth/link_state.hpp"
#include "transport/bluetooth_transport.hpp"
#include "transport/coroutine_runner.hpp"

namespace zelvoft::test {

// Upper case matters here, since the link finds devices by their exact id.
inline constexpr const char* kDeviceId = "AA:BB:CC:DD:EE:01";

class LinkFixture : public ::testing::Test {
protected:
    LinkFixture() {
        adapter->add(device);
        use_central(central);
        auto& timing = link_timing();
        // A scripted hang is waited out in real time, so these limits decide how long such a test
        // takes.
        timing.disconnect_attempt = std::chrono::milliseconds(400);
        timing.disconnect_confirm_window = std::chrono::milliseconds(100);
        timing.disconnect_confirm_pause = std::chrono::milliseconds(10);
        timing.state_query = std::chrono::milliseconds(300);
        timing.scan_tick = std::chrono::milliseconds(20);
        timing.scan_settle = std::chrono::milliseconds(1);
        auto& transport = brevanta::transport::bluetooth_timing();
        transport.connect_limit = std::chrono::milliseconds(1500);
        transport.cleanup_limit = std::chrono::milliseconds(1500);
        transport.close_limit = std::chrono::milliseconds(1500);
        transport.receive_pause = std::chrono::milliseconds(5);
    }
    // Clearing comes first because it needs the pool's threads and should still run under the
    // short limits. Assigning {} then resets whole tables, so a limit added to the constructor
    // needs no line here.
    ~LinkFixture() override {
        run(clear_connection_state());
        link_timing() = {};
        brevanta::transport::bluetooth_timing() = {};
    }

    template <class T>
    T run(boost::asio::awaitable<T> task) {
        // void needs its own branch, as std::optional<void> is ill-formed.
        if constexpr (std::is_void_v<T>) {
            run_to_end(pool.get_executor(), std::move(task));
        } else {
            // A future needs a default-constructible value; results have none.
            auto held = [](boost::asio::awaitable<T> inner) -> boost::asio::awaitable<std::optional<T>> {
                co_return co_await std::move(inner);
            };
            return std::move(*run_to_end(pool.get_executor(), held(std::move(task))));
        }
    }

    // The link's slots, looked at under their locks.
    struct Slots {
        bool peripheral, rx, tx, pump;
        std::size_t queued;
    };
    // Each lock is released before the next is taken, so the answer is not one atomic snapshot; a
    // slot may change between two looks.
    Slots slots() {
        return run([]() -> boost::asio::awaitable<Slots> {
            auto& state = link_state();
            Slots seen{};
            { auto guard = co_await state.peripheral_lock.read(); seen.peripheral = state.peripheral.has_value(); }
            { auto guard = co_await state.rx_lock.read(); seen.rx = state.rx.has_value(); }
            { auto guard = co_await state.tx_lock.read(); seen.tx = state.tx.has_value(); }
            { auto guard = co_await state.pump_lock.lock(); seen.pump = state.pump.has_value(); }
            { auto guard = co_await state.received->lock.lock(); seen.queued = state.received->units.size(); }
            co_return seen;
        }());
    }
    bool link_empty() {
        const auto seen = slots();
        return !seen.peripheral && !seen.rx && !seen.tx && !seen.pump && seen.queued == 0;
    }

    // Declared first and so destroyed last, after the fixture has let go of its fakes.
    boost::asio::thread_pool pool{2};
    std::shared_ptr<FakeAdapter> adapter = std::make_shared<FakeAdapter>();
    std::shared_ptr<FakePeripheral> device = std::make_shared<FakePeripheral>(kDeviceId);
    // Its initializer copies adapter, which therefore has to be declared above it.
    std::shared_ptr<FakeCentral> central = std::make_shared<FakeCentral>(std::vector<AdapterHandle>{adapter});
};

}  // namespace zelvoft::test
