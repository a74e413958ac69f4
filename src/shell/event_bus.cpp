#include "shell/event_bus.hpp"

#include <vector>

namespace zelvoft {

EventBus::Subscription EventBus::subscribe(Listener listener) {
    std::lock_guard lock(mutex_);
    const auto id = next_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void EventBus::unsubscribe(Subscription subscription) {
    std::lock_guard lock(mutex_);
    listeners_.erase(subscription);
}

void EventBus::emit(const std::string& event, const Json& payload) {
    // Listeners are called outside the lock so that one may unsubscribe while it is called.
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
    }
    for (const auto& listener : listeners) listener(event, payload);
}

}  // namespace zelvoft
