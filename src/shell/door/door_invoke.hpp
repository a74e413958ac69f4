#pragma once
// A command call through the door: the request body becomes the invocation's arguments, the
// shell runs the command on a worker of the runtime, and the connection waits for the one
// answer without holding up any thread.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "shell/door/door_connection.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/shell.hpp"

namespace zelvoft {

struct CommandAnswer {
    bool resolved = false;
    Json value;
};

// The argument object of a request body: {} for an empty body, nothing (a raw byte body) for
// one that is not JSON. Fails for JSON nested too deeply to be handled safely.
Result<std::optional<Json>> invocation_arguments(const std::string& body);

// Runs the command for window "main" and waits for its answer on the connection's strand;
// nothing when the connection closes first.
boost::asio::awaitable<std::optional<CommandAnswer>> await_command_answer(Shell& shell, DoorConnection& connection,
                                                                           std::string command,
                                                                           std::optional<Json> arguments);

}  // namespace zelvoft
