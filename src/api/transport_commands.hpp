#pragma once
// The four transport commands: open, use, query and close the connection of a source.
// Each entry reads its arguments in the order the command declares them, then runs its body.
#include <boost/asio/awaitable.hpp>

#include "base/command_args.hpp"
#include "shell/app.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace zelvoft {

// config: TransportConfig
boost::asio::awaitable<Result<Json>> transport_connect_command(App& app, CommandArgs args);
// data: text; sendHex: boolean; source: optional DataSource
boost::asio::awaitable<Result<Json>> transport_send_command(App& app, CommandArgs args);
// source: optional DataSource
boost::asio::awaitable<Result<Json>> transport_disconnect_command(App& app, CommandArgs args);
// source: optional DataSource
boost::asio::awaitable<Result<Json>> transport_status_command(App& app, CommandArgs args);

}  // namespace zelvoft
