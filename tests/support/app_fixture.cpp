/*
 * Builds the application in a temporary home and turns its asynchronous command calls into
 * blocking ones. A call goes through the shell to the dispatcher, and the responder hands the
 * answer back through a promise the caller waits on.
 */
#include "support/app_fixture.hpp"

#include <cstdlib>
#include <future>
#include <stdexcept>

#include "desktop/dispatch.hpp"

namespace zelvoft::test {
namespace {

// Runs while the arguments for folders_ are evaluated, so the variables are set before the folders
// are worked out. It needs home_ to be constructed already.
std::filesystem::path isolate_home(const TempFolder& home) {
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    return home.path() / "install";
}

}  // namespace

AppFixture::AppFixture()
    : assets_(AssetTable{}, {}),
      context_(build_app_context(assets_)),
      runtime_(4),
      folders_(kAppIdentifier, isolate_home(home_)),
      windows_(context_.windows),
      app_(context_, runtime_, events_, folders_),
      shell_(app_, dispatch_invoke) {
    app_.bind_windows(windows_);
}

// The runtime is shut down while all members still exist, since running work may use them.
AppFixture::~AppFixture() { runtime_.shutdown(); }

Answer AppFixture::invoke(const std::string& command, std::optional<Json> arguments, std::chrono::milliseconds timeout) {
    return invoke_from("main", command, std::move(arguments), timeout);
}

Answer AppFixture::invoke_from(const std::string& window_label, const std::string& command,
                               std::optional<Json> arguments, std::chrono::milliseconds timeout) {
    // Shared with the responder, because an answer may come after the wait has timed out and this
    // call has thrown.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    shell_.invoke_async(Invocation{command, std::move(arguments), window_label, Responder([promise](bool resolved, Json value) {
                                       promise->set_value(Answer{resolved, std::move(value)});
                                   })});
    if (future.wait_for(timeout) != std::future_status::ready) {
        throw std::runtime_error("no answer to " + command);
    }
    return future.get();
}

}  // namespace zelvoft::test
