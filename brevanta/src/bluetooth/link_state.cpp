/*
 * Owns the process-wide objects behind the link: its state, its timing, the central library and
 * the cached adapter. Each is created or looked up on first use. The library is guarded by an
 * ordinary mutex held for brief steps, the adapter by an asynchronous lock because coroutines wait
 * for it.
 */
#include "bluetooth/link_state.hpp"

#include <mutex>

#include "bluetooth/platforms/linux/bluez_central.hpp"

namespace brevanta::bluetooth {
namespace {

std::mutex central_mutex;
std::shared_ptr<Central> installed_central;

}  // namespace

LinkState& link_state() {
    static LinkState state;
    return state;
}

LinkTiming& link_timing() {
    static LinkTiming timing;
    return timing;
}

std::shared_ptr<Central> central() {
    std::lock_guard lock(central_mutex);
    // BlueZ is created only if nothing was installed by the first call. Installing a null pointer
    // brings it back on the next call.
    if (!installed_central) installed_central = platforms::bluez::make_bluez_central();
    return installed_central;
}

void use_central(std::shared_ptr<Central> library) {
    {
        std::lock_guard lock(central_mutex);
        installed_central = std::move(library);
    }
    // Swapped only before any link operation runs, so no task holds the slot meanwhile.
    link_state().adapter.reset();
}

boost::asio::awaitable<Outcome<AdapterHandle>> get_adapter() {
    auto& state = link_state();
    {
        // The read lock ends with this block: it must be gone before the write lock below is
        // requested, and it is not held during the slow listing.
        auto guard = co_await state.adapter_lock.read();
        if (state.adapter) co_return *state.adapter;
    }
    auto listed = co_await central()->adapters();
    if (!listed) co_return zelvoft::fail("Adapters error: " + listed.error());
    if (listed.value().empty()) co_return zelvoft::fail("No Bluetooth adapters found");
    auto chosen = listed.value().front();
    {
        auto guard = co_await state.adapter_lock.write();
        state.adapter = chosen;
    }
    co_return chosen;
}

}  // namespace brevanta::bluetooth
