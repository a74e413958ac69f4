#pragma once
// The application's 34 commands: each name with its kind and its entry. An entry reads its
// arguments in the order the command declares them (CommandArgs throws ArgError on the first
// that cannot be read) and then runs the body of the subsystem that owns the work.
#include <boost/asio/awaitable.hpp>
#include <span>
#include <string_view>

#include "base/command_args.hpp"
#include "shell/app.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace zelvoft {

using SyncCommand = Result<Json> (*)(App&, const CommandArgs&);
using AsyncCommand = boost::asio::awaitable<Result<Json>> (*)(App&, CommandArgs);

struct CommandEntry {
    std::string_view name;
    SyncCommand sync = nullptr;    // runs inline in the dispatcher
    AsyncCommand async = nullptr;  // runs as a task on the runtime
};

std::span<const CommandEntry> command_table();

}  // namespace zelvoft
