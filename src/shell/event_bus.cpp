/*
 * Hands each event to the current listeners, one after another on the emitting thread. The map
 * under the mutex is the source; a change to it publishes a new list, and deliver walks the list
 * it picked up. A listener may therefore still be called shortly after its unsubscribe has
 * returned.
 */
#include "shell/event_bus.hpp"

namespace zelvoft {

const Json& EventPayload::value() const {
    if (value_) return *value_;
    // The cache is filled without a lock, which holds as long as one payload stays on one thread.
    if (!read_back_) read_back_ = Json::parse(text_);
    return *read_back_;
}

EventBus::Subscription EventBus::subscribe(Listener listener) {
    return subscribe_payloads([listener = std::move(listener)](const std::string& event, const EventPayload& payload) {
        listener(event, payload.value());
    });
}

EventBus::Subscription EventBus::subscribe_payloads(PayloadListener listener) {
    std::lock_guard lock(mutex_);
    const auto id = next_++;
    listeners_.emplace(id, std::make_shared<const PayloadListener>(std::move(listener)));
    publish_listeners();
    return id;
}

void EventBus::unsubscribe(Subscription subscription) {
    std::lock_guard lock(mutex_);
    if (listeners_.erase(subscription) == 0) return;
    publish_listeners();
}

void EventBus::publish_listeners() {
    // A fresh list, since an emit may be walking the old one outside the lock. The map's rising
    // ids keep listeners in order of subscription.
    auto listeners = std::make_shared<Listeners>();
    for (const auto& [id, listener] : listeners_) listeners->push_back(listener);
    current_ = std::move(listeners);
}

void EventBus::emit(const std::string& event, const Json& payload) { deliver(event, EventPayload(payload)); }

void EventBus::emit_written(const std::string& event, std::string_view payload_json) {
    deliver(event, EventPayload::written(payload_json));
}

void EventBus::deliver(const std::string& event, const EventPayload& payload) {
    // Listeners are called outside the lock so that one may unsubscribe while it is called.
    std::shared_ptr<const Listeners> listeners;
    {
        std::lock_guard lock(mutex_);
        listeners = current_;
    }
    for (const auto& listener : *listeners) (*listener)(event, payload);
}

}  // namespace zelvoft
