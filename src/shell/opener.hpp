#pragma once
// Opens a file, folder or address with the desktop's default handler. The target is passed as
// one element of an argument vector, never through a shell, so no text in it is interpreted.
//
// A launcher can take as long as it likes (one that asks the user which program to use waits
// for the user), so its end is awaited through a child watcher on the runtime: no worker thread
// blocks on it, and other commands go on being answered meanwhile.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace zelvoft {

struct OpenerSettings {
    // Tried in turn, each with the target appended; the first that exits with status 0 has
    // opened it. gio is GLib's launcher and always present with GTK; xdg-open covers the
    // desktops where gio has no handler or fails for any other reason.
    std::vector<std::vector<std::string>> launchers{{"gio", "open"}, {"xdg-open"}};
    // How often the end of a launcher is looked for where the system cannot report it.
    std::chrono::milliseconds exit_poll_interval{50};
};

// Ends once a launcher has accepted the target (it exits once the handler is started), or with
// the reason of the last launcher that could not.
boost::asio::awaitable<Result<void>> open_with_default_handler(std::string target, OpenerSettings settings);
boost::asio::awaitable<Result<void>> open_with_default_handler(std::string target);

}  // namespace zelvoft
