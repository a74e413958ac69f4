#pragma once
// Events from the back end to every page: each door subscribes and forwards them its own way.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "base/json.hpp"

namespace zelvoft {

class EventBus {
public:
    using Listener = std::function<void(const std::string& event, const Json& payload)>;
    using Subscription = std::uint64_t;

    Subscription subscribe(Listener listener);
    void unsubscribe(Subscription subscription);
    void emit(const std::string& event, const Json& payload);

private:
    std::mutex mutex_;
    std::map<Subscription, Listener> listeners_;
    Subscription next_ = 1;
};

}  // namespace zelvoft
