#pragma once
// The texts in which events travel to a page: one event as {"event": name, "payload": value},
// several waiting ones together as a JSON array of these, so that a busy stream costs one
// write per batch instead of one per event. A page that missed events because it stopped
// reading gets the event `events_dropped` with {"count": N} ahead of the events that follow
// the gap.
#include <string>

#include "base/json.hpp"
#include "shell/event_backlog.hpp"
#include "shell/event_bus.hpp"

namespace zelvoft {

inline constexpr const char* kEventsDroppedEvent = "events_dropped";

enum class EventText {
    Utf8,   // for a WebSocket text message; invalid UTF-8 from a device is replaced
    Ascii,  // for a script: every non-ASCII character escaped (U+2028 and U+2029 included)
};

std::string event_message(const std::string& event, const Json& payload, EventText form);
// The same for a payload that may be written text, which goes in as it stands (in the ASCII
// form with its non-ASCII characters escaped, as the value's text would have them).
std::string event_message(const std::string& event, const EventPayload& payload, EventText form);

// One event's text as it stands, several (or a drop notice) as an array; `always_array`
// makes even a single event an array.
std::string batch_message(const EventBacklog::Batch& batch, EventText form, bool always_array);
// The same into `text` (replacing what it held), so that a writer sending batch after batch
// reuses one buffer instead of allocating a large one for each.
void write_batch_message(std::string& text, const EventBacklog::Batch& batch, EventText form, bool always_array);

}  // namespace zelvoft
