/*
 * Plays a device that can be found by a search over line rates. Received bytes gather in a buffer,
 * complete frames are taken from it, and a frame is looked at only while the port's baud and stop
 * bits equal the configured ones. Identity and model requests are counted, answered from the
 * stored identity and passed through one sending step, which applies the chosen misbehaviour.
 * Start options and control commands both go through the same configuration check, so they obey
 * the same limits.
 */
#include "probe_module.hpp"

#include "device_frame.hpp"

#include <algorithm>
#include <charconv>

namespace devsim {
namespace {

constexpr std::uint8_t kBatch = 0xFF;
constexpr std::uint8_t kRead = 0x02;
constexpr std::uint8_t kTypeField = 0x03;
constexpr std::uint8_t kModelField = 0x09;
constexpr std::uint8_t kDevEuiField = 0x11;
constexpr std::size_t kPendingLimit = 4096;

// Looks for the adjacent pair 02 11 anywhere in the batch, so other items may stand before or
// after it. A batch of 02 03 alone, asking just for the type, does not count and gets no answer.
bool asks_for_identity(const Frame& request) {
    if (request.command != kBatch) return false;
    const std::uint8_t dev_eui_read[]{kRead, kDevEuiField};
    return std::search(request.data.begin(), request.data.end(), std::begin(dev_eui_read), std::end(dev_eui_read)) !=
           request.data.end();
}

bool asks_for_model(const Frame& request) {
    // The emptiness test must come first, because a read frame without data has no byte 0. Bytes
    // after the field number are ignored.
    return request.command == kRead && !request.data.empty() && request.data[0] == kModelField;
}

template <class Number>
std::optional<Number> number_of(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: from_chars stops at the "x" of "9600x" without an error, so
    // the end position is compared too. Empty text, a minus sign and a value too large for the
    // type give no number.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Replying tests for the special names and treats whatever is left as a normal answer, so a
// misspelt name has to be refused here or it would quietly act as "answer".
bool known_behaviour(std::string_view name) {
    return name == "answer" || name == "silent" || name == "late" || name == "junk" || name == "no_dev_eui";
}

}  // namespace

bool ProbeModule::apply_option(std::string_view argument) {
    const auto equals = argument.find('=');
    if (!argument.starts_with("--probe-") || equals == std::string_view::npos) return false;
    // The prefix has 8 characters, so for "--probe-baud=9600" the "=" is at 12 and the name is the
    // 4 characters from 8. Splitting at the first "=" lets a model text contain further ones.
    const auto name = argument.substr(8, equals - 8);
    const auto value = argument.substr(equals + 1);
    Json command = Json::object();
    if (name == "baud" || name == "type" || name == "delay-ms" || name == "stop-bits") {
        const auto number = number_of<std::uint32_t>(value);
        if (!number) return false;
        // Option names use hyphens and command keys underscores, and "type" becomes "device_type".
        // The number is stored unsigned, as the configuration check demands; its range is checked
        // there, so "--probe-type=300" parses here but is still refused.
        command[name == "type" ? "device_type" : name == "delay-ms" ? "delay_ms" : name == "stop-bits" ? "stop_bits" : "baud"] = *number;
    } else if (name == "dev-eui") {
        command["dev_eui"] = std::string(value);
    } else if (name == "model") {
        command["model"] = std::string(value);
    } else if (name == "behaviour") {
        command["behaviour"] = std::string(value);
    } else {
        return false;
    }
    // An empty result from configure means success, so the error text itself is dropped and the
    // caller learns just true or false.
    return !configure(command).has_value();
}

bool ProbeModule::handle(std::string_view op, const Json& command, const Respond& respond) {
    if (op == "probe_config") {
        const auto error = configure(command);
        respond(error ? failure(*error) : Json{{"ok", true}});
    } else if (op == "probe_state") {
        respond(Json{{"ok", true},
                     {"identity_requests", identity_requests_},
                     {"model_requests", model_requests_},
                     {"replies", replies_}});
    } else {
        return false;
    }
    return true;
}

// Checked whole before anything changes, so a bad command leaves the identity as it was.
std::optional<std::string> ProbeModule::configure(const Json& command) {
    // All edits go to this copy, and each early return drops it. A command with a good baud and a
    // bad model therefore changes neither.
    ProbeIdentity next = identity_;
    if (const auto baud = command.find("baud"); baud != command.end()) {
        if (!baud->is_number_unsigned()) return "baud must be a positive number";
        next.baud = baud->get<std::uint32_t>();
    }
    if (const auto stop_bits = command.find("stop_bits"); stop_bits != command.end()) {
        if (!stop_bits->is_number_unsigned() || (*stop_bits != 1 && *stop_bits != 2)) return "stop_bits must be 1 or 2";
        next.stop_bits = stop_bits->get<std::uint8_t>();
    }
    if (const auto dev_eui = command.find("dev_eui"); dev_eui != command.end()) {
        const auto bytes = dev_eui->is_string() ? from_hex(dev_eui->get<std::string>()) : std::nullopt;
        if (!bytes || bytes->size() != 8) return "dev_eui must be 16 hex digits";
        next.dev_eui = *bytes;
    }
    if (const auto type = command.find("device_type"); type != command.end()) {
        // Null removes the type, while a missing key keeps it. Without a type the identity reply
        // leaves that item out.
        if (type->is_null()) {
            next.device_type.reset();
        } else if (type->is_number_unsigned() && *type <= 255) {
            next.device_type = type->get<std::uint8_t>();
        } else {
            return "device_type must be a number from 0 to 255 or null";
        }
    }
    if (const auto model = command.find("model"); model != command.end()) {
        if (model->is_null()) {
            next.model.reset();
        } else if (model->is_string()) {
            next.model = model->get<std::string>();
        } else {
            return "model must be a text or null";
        }
    }
    if (const auto behaviour = command.find("behaviour"); behaviour != command.end()) {
        if (!behaviour->is_string() || !known_behaviour(behaviour->get<std::string>())) {
            return "behaviour must be answer, silent, late, junk or no_dev_eui";
        }
        next.behaviour = behaviour->get<std::string>();
    }
    if (const auto delay = command.find("delay_ms"); delay != command.end()) {
        if (!delay->is_number_unsigned()) return "delay_ms must be a positive number";
        next.delay_ms = delay->get<std::uint32_t>();
    }
    identity_ = std::move(next);
    return std::nullopt;
}

void ProbeModule::on_received(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    // Drops the oldest bytes, so noise that never forms a frame cannot grow the buffer without
    // end. With 4096 bytes waiting and 10 more arriving, the first 10 go.
    if (pending_.size() > kPendingLimit) pending_.erase(pending_.begin(), pending_.end() - kPendingLimit);
    // One read may hold several frames or just part of one, so this runs until no complete frame
    // is left. A frame is taken out before the rate is checked, so a request heard at the wrong
    // rate is lost and not answered after the port changes.
    while (auto request = take_frame(pending_)) {
        // What arrives at another rate is noise to a real device.
        if (!line_matches()) continue;
        answer(request->command, request->data);
    }
}

bool ProbeModule::line_matches() const {
    // The callback is optional, and calling an empty std::function would throw, so its presence is
    // tested first.
    if (standing_by_ && standing_by_()) return false;
    const auto settings = device_.line_settings();
    // False as well when no baud is configured or the line settings cannot be had.
    return identity_.baud && settings && settings->baud == *identity_.baud && settings->stop_bits == identity_.stop_bits;
}

void ProbeModule::answer(std::uint8_t command, std::span<const std::uint8_t> data) {
    const Frame request{command, Bytes(data.begin(), data.end())};
    if (asks_for_identity(request)) {
        // Counted before the behaviour is applied, so a "silent" device still shows that it was
        // asked; replies_ grows just when a frame is sent.
        ++identity_requests_;
        Bytes items;
        if (identity_.behaviour != "no_dev_eui") {
            items.push_back(kDevEuiField);
            items.insert(items.end(), identity_.dev_eui.begin(), identity_.dev_eui.end());
        }
        if (identity_.device_type) {
            items.push_back(kTypeField);
            items.push_back(*identity_.device_type);
        }
        // With "no_dev_eui" and no type there is nothing to report, so the request is counted but
        // gets no reply.
        if (items.empty()) return;
        // The batch starts with the byte count of its items. DevEUI and type together give 1 + 8 +
        // 1 + 1 = 11, the type alone gives 2.
        Bytes batch{static_cast<std::uint8_t>(items.size())};
        batch.insert(batch.end(), items.begin(), items.end());
        reply(frame_of(kBatch, batch));
    } else if (asks_for_model(request)) {
        ++model_requests_;
        if (!identity_.model) return;
        Bytes text(identity_.model->begin(), identity_.model->end());
        // Pads with zero bytes to at least 16: "VK-100" gets 10 of them, and a longer model is
        // sent in full.
        text.resize(std::max<std::size_t>(text.size(), 16), 0);
        reply(frame_of(kModelField, text));
    }
}

void ProbeModule::reply(Bytes frame) {
    const auto& behaviour = identity_.behaviour;
    if (behaviour == "silent") return;
    if (behaviour == "junk") {
        // A broken frame, stray bytes and a lone header around the real one.
        Bytes noisy{0x55, 0xAA, 0xCE, 0xDE, 0x01, 0x02, 0xEC, 0xED, 0x00, 0xCE};
        noisy.insert(noisy.end(), frame.begin(), frame.end());
        noisy.insert(noisy.end(), {0x0D, 0x0A, 0xCE, 0xDE});
        frame = std::move(noisy);
    }
    // The frame is captured by value because a late reply runs after this method has returned. The
    // module itself must still exist when the timer fires.
    const auto send = [this, frame] {
        // A reply that comes after the port moved to another rate would not be understood.
        if (!line_matches()) return;
        ++replies_;
        device_.send(frame);
    };
    if (behaviour == "late") {
        // The delay is read now, so a later configuration does not move a reply already scheduled,
        // nor does switching to "silent" stop it.
        loop_.after(std::chrono::milliseconds(identity_.delay_ms), send);
    } else {
        send();
    }
}

}  // namespace devsim
