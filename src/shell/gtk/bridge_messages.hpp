#pragma once
// The texts that cross between the back end and a page's script: the script placed into
// every page, the command messages it posts, the replies it unwraps and the events it is fed.
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/event_backlog.hpp"

namespace zelvoft {

// The name of the page's script message handler (window.webkit.messageHandlers.<name>).
inline constexpr const char* kBridgeHandlerName = "zelvoft";

// Defines window.__ZELVOFT_SHELL__ for a window: { label, osType, invoke(cmd, args),
// onEvent(cb) } and the _emitBatch entry through which events reach the page.
std::string bridge_script(std::string_view window_label);

struct CommandMessage {
    std::string command;
    Json arguments;  // an object; {} when the page sent none
};

// A message as the bridge script posts it: the JSON text of {cmd, args}.
Result<CommandMessage> parse_command_message(std::string_view text);

// The JSON text of a reply that the bridge script unwraps: {"ok":true,"value":…} resolves,
// {"ok":false,"error":"…"} rejects with the error text.
std::string reply_envelope(bool resolved, const Json& value);

// A script that hands waiting events to the page in order, if the page's bridge is there;
// the batch holds event texts made with EventText::Ascii.
std::string events_script(const EventBacklog::Batch& batch);

}  // namespace zelvoft
