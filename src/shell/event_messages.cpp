/*
 * Builds the JSON texts that carry events by joining strings, so payloads and finished messages
 * are never parsed again. The event_message overloads make the text of one event;
 * write_batch_message later joins such texts, which must already be in the form the page needs,
 * because form affects only the drop notice here.
 */
#include "shell/event_messages.hpp"

#include "base/json_text.hpp"

namespace zelvoft {

std::string event_message(const std::string& event, const Json& payload, EventText form) {
    const bool ascii = form == EventText::Ascii;
    // Put together by hand: wrapping the payload in a JSON object first would copy it whole.
    std::string text = R"({"event":)";
    text += Json(event).dump(-1, ' ', ascii, Json::error_handler_t::replace);
    text += R"(,"payload":)";
    text += payload.dump(-1, ' ', ascii, Json::error_handler_t::replace);
    text += '}';
    return text;
}

std::string event_message(const std::string& event, const EventPayload& payload, EventText form) {
    if (!payload.is_written()) return event_message(event, payload.value(), form);
    std::string text = R"({"event":)";
    append_json_string(text, event);
    text += R"(,"payload":)";
    text += payload.text();
    text += '}';
    // Name and payload are escaped in one pass over the finished text.
    return form == EventText::Ascii ? ascii_json_text(text) : text;
}

std::string batch_message(const EventBacklog::Batch& batch, EventText form, bool always_array) {
    std::string text;
    write_batch_message(text, batch, form, always_array);
    return text;
}

void write_batch_message(std::string& text, const EventBacklog::Batch& batch, EventText form, bool always_array) {
    const bool notice = batch.dropped > 0;
    if (!notice && batch.messages.size() == 1 && !always_array) {
        text.assign(batch.messages.front());
        return;
    }
    // Two brackets and one comma per message; the 64 added below leaves room for a notice, 48
    // characters with a one-digit count.
    std::size_t size = 2;
    for (const auto& message : batch.messages) size += message.size() + 1;
    text.clear();
    text.reserve(size + 64);
    text += '[';
    if (notice) text += event_message(kEventsDroppedEvent, Json{{"count", batch.dropped}}, form);
    for (const auto& message : batch.messages) {
        // A size above 1 means something already follows the bracket, be it the notice or a
        // message; an empty batch gives "[]".
        if (text.size() > 1) text += ',';
        text += message;
    }
    text += ']';
}

}  // namespace zelvoft
