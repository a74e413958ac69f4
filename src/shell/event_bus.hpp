#pragma once
// Events from the back end to every page: each door subscribes and forwards them its own way.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace zelvoft {

// What an event carries: a JSON value, or the JSON text of one that its emitter wrote itself
// (UTF-8, as base/json_text.hpp writes it), for events so frequent that building a value for
// each would cost more than delivering it. It lives only while the event is handed out.
class EventPayload {
public:
    EventPayload(const Json& value) : value_(&value) {}
    static EventPayload written(std::string_view json_text) { return EventPayload(json_text); }
    EventPayload(const EventPayload&) = delete;
    EventPayload& operator=(const EventPayload&) = delete;

    bool is_written() const { return value_ == nullptr; }
    // The written text; empty for a value.
    std::string_view text() const { return text_; }
    // The value; written text is read back once, for the listeners that want a value.
    const Json& value() const;

private:
    explicit EventPayload(std::string_view json_text) : text_(json_text) {}

    const Json* value_ = nullptr;
    std::string_view text_;
    mutable std::optional<Json> read_back_;
};

class EventBus {
public:
    using Listener = std::function<void(const std::string& event, const Json& payload)>;
    // For the doors, which pass written text on as it is.
    using PayloadListener = std::function<void(const std::string& event, const EventPayload& payload)>;
    using Subscription = std::uint64_t;

    Subscription subscribe(Listener listener);
    Subscription subscribe_payloads(PayloadListener listener);
    void unsubscribe(Subscription subscription);
    void emit(const std::string& event, const Json& payload);
    // `payload_json` is the payload's JSON text, as base/json_text.hpp writes it.
    void emit_written(const std::string& event, std::string_view payload_json);

private:
    using Listeners = std::vector<std::shared_ptr<const PayloadListener>>;
    // Called with the lock held.
    void publish_listeners();
    void deliver(const std::string& event, const EventPayload& payload);

    std::mutex mutex_;
    std::map<Subscription, std::shared_ptr<const PayloadListener>> listeners_;
    // What an emit hands the event to, replaced whenever the listeners change, so that an
    // emit only takes a reference to it instead of copying every listener.
    std::shared_ptr<const Listeners> current_ = std::make_shared<const Listeners>();
    Subscription next_ = 1;
};

}  // namespace zelvoft
