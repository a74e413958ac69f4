/*
 * Gives a test direct control of the bytes on the line, without any protocol. Each command is
 * answered through the respond callback, and an unknown one returns false with no response. Single
 * sends and script steps share the same payload reading and sending code. A script is checked
 * first and then played across event loop timers, so its answer comes only after the last step or
 * the first failed send.
 */
#include "raw_bytes_module.hpp"

#include <algorithm>

namespace devsim {
namespace {

const Json ok{{"ok", true}};

// The bytes of one "send" command or script step: "hex" or "text".
std::optional<Bytes> payload_of(const Json& step) {
    // "hex" wins when both keys hold strings, and bad hex digits then fail the step without
    // falling back to "text". A "hex" that is not a string is passed over.
    if (const auto hex = step.find("hex"); hex != step.end() && hex->is_string()) {
        return from_hex(hex->get<std::string>());
    }
    if (const auto text = step.find("text"); text != step.end() && text->is_string()) {
        const auto& value = text->get_ref<const std::string&>();
        return Bytes(value.begin(), value.end());
    }
    return std::nullopt;
}

// A script is checked whole before it plays, so a bad step sends nothing.
bool valid_script(const Json& steps) {
    // An empty list passes, and playing it answers ok at once.
    return steps.is_array() && std::all_of(steps.begin(), steps.end(), [](const Json& step) {
               if (!step.is_object()) return false;
               // A pause takes precedence here and in play_script: a step with both "pause_ms" and
               // "text" waits and sends nothing.
               if (const auto pause = step.find("pause_ms"); pause != step.end()) return pause->is_number_unsigned();
               return payload_of(step).has_value();
           });
}

}  // namespace

bool RawBytesModule::handle(std::string_view op, const Json& command, const Respond& respond) {
    if (op == "state") {
        respond(state());
    } else if (op == "send" || op == "send_text") {
        respond(send(command));
    } else if (op == "script") {
        const auto steps = command.find("steps");
        if (steps == command.end() || !valid_script(*steps)) {
            respond(failure("script needs a list of steps: {\"hex\"}, {\"text\"} or {\"pause_ms\"}"));
        } else {
            play_script(*steps, 0, respond);
        }
    } else if (op == "clear") {
        device_.clear_received();
        respond(ok);
    } else if (op == "reading") {
        const auto on = command.find("on");
        if (on == command.end() || !on->is_boolean()) {
            respond(failure("reading needs \"on\": true or false"));
        } else {
            device_.set_reading(on->get<bool>());
            respond(ok);
        }
    } else if (op == "hang_up") {
        device_.hang_up();
        respond(ok);
    } else {
        return false;
    }
    return true;
}

Json RawBytesModule::state() const {
    const auto settings = device_.line_settings();
    Json answer = ok;
    answer["port"] = device_.port();
    // Null tells the caller that the line settings could not be had, which differs from any real
    // rate.
    answer["baud"] = settings ? Json(settings->baud) : Json(nullptr);
    answer["stop_bits"] = settings ? Json(settings->stop_bits) : Json(nullptr);
    answer["hung_up"] = device_.hung_up();
    answer["received_hex"] = to_hex(device_.received());
    answer["unread"] = device_.unread();
    return answer;
}

Json RawBytesModule::send(const Json& command) {
    const auto bytes = payload_of(command);
    if (!bytes) return failure("send needs \"hex\" (hex digits) or \"text\"");
    if (!device_.send(*bytes)) return failure("the device has hung up");
    return ok;
}

// Plays from step `next` and relies on valid_script having passed, since the pause length is read
// without another check. Each run ends in one response or hands over to a timer, so the caller is
// answered once.
void RawBytesModule::play_script(const Json& steps, std::size_t next, const Respond& respond) {
    for (; next < steps.size(); ++next) {
        const Json& step = steps[next];
        if (const auto pause = step.find("pause_ms"); pause != step.end()) {
            // The lambda keeps its own copies of the steps and the callback, because the caller's
            // command may be gone when the timer fires. For "AB", pause 100, "0A", the pause at
            // index 1 schedules a run from index 2.
            loop_.after(std::chrono::milliseconds(pause->get<std::uint64_t>()),
                        [this, steps, next, respond] { play_script(steps, next + 1, respond); });
            return;
        }
        const Json answer = send(step);
        // A failed send ends the script, and its error becomes the answer to the whole command.
        if (!answer["ok"].get<bool>()) return respond(answer);
    }
    respond(ok);
}

}  // namespace devsim
