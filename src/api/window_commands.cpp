/*
 * Switches from the splash window to the main window, and answers or opens the log and
 * configuration folders. window_start closes the splash window at once and spawns a delayed second
 * attempt, so its answer does not wait for the delay. The folder commands share helpers that pass
 * a failed folder lookup on as the command's failure.
 */
#include "api/window_commands.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "base/log/log.hpp"
#include "shell/opener.hpp"

namespace zelvoft {
namespace {

constexpr const char* kMainWindow = "main";
constexpr const char* kSplashWindow = "waiting_window";

// A second close in case the first one has not taken the splash window away yet.
boost::asio::awaitable<void> close_waiting_window(App& app, std::chrono::milliseconds delay) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
    co_await timer.async_wait(boost::asio::use_awaitable);
    // Existence is tested after the wait, since the first close has usually removed the window by
    // then.
    if (app.windows().exists(kSplashWindow)) app.windows().close(kSplashWindow);
}

// Paths are answered as text; bytes without a text form become U+FFFD.
Json path_text(const std::filesystem::path& path) {
    // Dumping with the replace handler swaps invalid UTF-8 for U+FFFD, and parsing that text back
    // gives a string that a later strict dump can write without throwing.
    return Json::parse(Json(path.string()).dump(-1, ' ', false, Json::error_handler_t::replace));
}

Result<Json> folder_answer(const Result<std::filesystem::path>& folder) {
    if (!folder) return fail(folder.error());
    return path_text(folder.value());
}

// The folder is taken by value so that it lives in the coroutine's frame; the prefix is a bare
// pointer, so callers must pass text that outlives the call, such as a literal.
boost::asio::awaitable<Result<Json>> open_folder(Result<std::filesystem::path> folder, const char* failure_prefix) {
    if (!folder) co_return fail(folder.error());
    const auto opened = co_await open_with_default_handler(folder.value().string());
    if (!opened) co_return fail(fmt::format("{}{}", failure_prefix, opened.error()));
    co_return Json(nullptr);
}

}  // namespace

boost::asio::awaitable<Result<Json>> window_start(App& app, std::chrono::milliseconds second_close_delay) {
    if (app.windows().exists(kMainWindow)) app.windows().show(kMainWindow);
    if (app.windows().exists(kSplashWindow)) app.windows().close(kSplashWindow);
    app.runtime().spawn(close_waiting_window(app, second_close_delay));
    log::target("app_lib::api")->info("start......");
    co_return Json(nullptr);
}

Result<Json> get_log_dir(App& app) { return folder_answer(app.folders().log_dir()); }

Result<Json> get_config_dir(App& app) { return folder_answer(app.folders().config_dir()); }

boost::asio::awaitable<Result<Json>> open_log_dir_native(App& app) {
    // This is a plain function, so the folder is looked up at the call, while the opening starts
    // once the returned awaitable is awaited.
    return open_folder(app.folders().log_dir(), "Failed to open log directory: ");
}

boost::asio::awaitable<Result<Json>> open_config_dir_native(App& app) {
    return open_folder(app.folders().config_dir(), "Failed to open config directory: ");
}

}  // namespace zelvoft
