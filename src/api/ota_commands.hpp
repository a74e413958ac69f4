#pragma once
// The firmware upgrade's command: `parse_ota_v1_file` reads and checks a firmware file for the
// upgrade dialog. A page names the file by its path, so the command reads only a file that the
// user picked in a dialog of this run or one inside the application's own folders. Unpacking a
// package takes a while, so the check runs as a task on the runtime, never on the dispatcher.
#include <boost/asio/awaitable.hpp>
#include <filesystem>

#include "shell/app.hpp"
#include "base/command_args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace zelvoft {

// True when a page may have `path` read: picked by the user, or beneath one of the
// application's per-user folders (configuration, data, local data, cache, logs).
bool page_may_read(const App& app, const std::filesystem::path& path);

boost::asio::awaitable<Result<Json>> parse_ota_v1_file_command(App& app, CommandArgs args);

}  // namespace zelvoft
