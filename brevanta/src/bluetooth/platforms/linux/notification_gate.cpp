#include "bluetooth/platforms/linux/notification_gate.hpp"

namespace brevanta::bluetooth::platforms::bluez {

void NotificationGate::subscribed(const std::string& characteristic) {
    std::lock_guard lock(mutex_);
    subscribed_.insert(characteristic);
}

void NotificationGate::changed(const std::string& characteristic, Bytes value, const void* stream,
                               const Deliver& deliver) {
    std::lock_guard lock(mutex_);
    if (!subscribed_.contains(characteristic)) return;
    if (const auto reading = reading_.find(characteristic); reading != reading_.end()) {
        reading->second.held.push_back(Held{stream, std::move(value), deliver});
        return;
    }
    deliver(std::move(value));
}

void NotificationGate::read_started(const std::string& characteristic) {
    std::lock_guard lock(mutex_);
    ++reading_[characteristic].running;
}

void NotificationGate::read_ended(const std::string& characteristic, const std::optional<Bytes>& answer) {
    std::lock_guard lock(mutex_);
    const auto found = reading_.find(characteristic);
    if (found == reading_.end()) return;
    auto& reading = found->second;
    if (answer) {
        // Every stream saw the echo once: each drops its first held change equal to the answer.
        std::set<const void*> dropped;
        std::erase_if(reading.held, [&](const Held& held) {
            return held.value == *answer && dropped.insert(held.stream).second;
        });
    }
    if (--reading.running > 0) return;
    // Delivered under the lock, so a change that comes meanwhile cannot overtake them.
    for (auto& held : reading.held) held.deliver(std::move(held.value));
    reading_.erase(found);
}

}  // namespace brevanta::bluetooth::platforms::bluez
