#pragma once
// The hand-over from the splash window to the main window, and the folder and platform
// commands.
#include <boost/asio/awaitable.hpp>
#include <chrono>

#include "base/command_args.hpp"
#include "shell/app.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace zelvoft {

inline constexpr std::chrono::milliseconds kSplashSecondCloseDelay{500};

boost::asio::awaitable<Result<Json>> window_start(App& app, std::chrono::milliseconds second_close_delay = kSplashSecondCloseDelay);

Result<Json> get_log_dir(App& app);
Result<Json> get_config_dir(App& app);
// The launcher's end is awaited without holding a worker.
boost::asio::awaitable<Result<Json>> open_log_dir_native(App& app);
boost::asio::awaitable<Result<Json>> open_config_dir_native(App& app);

}  // namespace zelvoft
