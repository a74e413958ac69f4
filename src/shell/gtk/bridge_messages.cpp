#include "shell/gtk/bridge_messages.hpp"

#include <fmt/format.h>

#include "base/json_input.hpp"
#include "shell/event_messages.hpp"

namespace zelvoft {
namespace {

// Text that device data puts into a value may hold invalid UTF-8; it is replaced, not thrown
// over, so one bad byte cannot lose an answer or an event.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// JSON is a JavaScript expression once U+2028 and U+2029 are escaped; escaping every
// non-ASCII character covers both and keeps the script plain ASCII.
std::string js_literal(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

// {handler} and {label} are replaced by JavaScript string literals: the message handler's
// name and the window's label.
constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.__ZELVOFT_SHELL__) return;
  const door = window.webkit.messageHandlers[{handler}];
  const listeners = new Map();
  let nextListener = 1;
  const errorText = (error) => (error instanceof Error ? error.message : String(error));
  const shell = {
    label: {label},
    osType: "windows",
    async invoke(cmd, args) {
      let answer;
      try {
        const reply = await door.postMessage(JSON.stringify({ cmd: String(cmd), args: args ?? {} }));
        answer = JSON.parse(reply);
      } catch (error) {
        throw errorText(error);
      }
      if (answer.ok) return answer.value;
      throw answer.error;
    },
    onEvent(callback) {
      const id = nextListener++;
      listeners.set(id, callback);
      return () => {
        listeners.delete(id);
      };
    },
    _emitBatch(events) {
      for (const { event, payload } of events) {
        for (const callback of Array.from(listeners.values())) {
          try {
            callback(event, payload);
          } catch (error) {
            console.error(error);
          }
        }
      }
    },
  };
  Object.defineProperty(window, "__ZELVOFT_SHELL__", { value: Object.freeze(shell) });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view window_label) {
    std::string script(kBridgeScript);
    const auto fill = [&script](std::string_view placeholder, const std::string& literal) {
        script.replace(script.find(placeholder), placeholder.size(), literal);
    };
    fill("{handler}", js_literal(Json(kBridgeHandlerName)));
    fill("{label}", js_literal(Json(std::string(window_label))));
    return script;
}

Result<CommandMessage> parse_command_message(std::string_view text) {
    const auto parsed = parse_json_input(text);
    if (!parsed) return fail("malformed command message: " + parsed.error());
    const Json& message = parsed.value();
    if (!message.is_object()) return fail("malformed command message");
    const auto command = message.find("cmd");
    if (command == message.end() || !command->is_string()) return fail("malformed command message: no command name");
    const auto arguments = message.find("args");
    const bool absent = arguments == message.end() || arguments->is_null();
    return CommandMessage{command->get<std::string>(), absent ? Json::object() : *arguments};
}

std::string reply_envelope(bool resolved, const Json& value) {
    if (resolved) return json_text(Json{{"ok", true}, {"value", value}});
    return json_text(Json{{"ok", false}, {"error", value.is_string() ? value : Json(json_text(value))}});
}

std::string events_script(const EventBacklog::Batch& batch) {
    return fmt::format("window.__ZELVOFT_SHELL__ && window.__ZELVOFT_SHELL__._emitBatch({});",
                       batch_message(batch, EventText::Ascii, true));
}

}  // namespace zelvoft
