/*
 * Tries the configured launchers one after another until one exits with status 0. For each one,
 * control goes from spawning to waiting to reading the wait status. A failure at any of these
 * steps becomes a text that starts with the launcher's name, and the next launcher is tried. The
 * caller receives only the last such text.
 */
#include "shell/opener.hpp"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace zelvoft {
namespace {

using boost::asio::as_tuple;
using boost::asio::awaitable;
using boost::asio::use_awaitable;

Result<pid_t> start_launcher(std::vector<std::string> argv) {
    // The pointers refer to the strings in argv, so argv must stay unchanged until the spawn
    // returns. The array has to end with a null pointer, and posix_spawnp returns its error number
    // instead of setting errno.
    std::vector<char*> raw;
    for (auto& argument : argv) raw.push_back(argument.data());
    raw.push_back(nullptr);
    pid_t child = 0;
    if (const int error = posix_spawnp(&child, raw[0], nullptr, nullptr, raw.data(), environ); error != 0) {
        return fail(std::strerror(error));
    }
    return child;
}

// The child's wait status once it has ended; it is reaped only then, so waitpid never blocks.
awaitable<Result<int>> exit_status(pid_t child, std::chrono::milliseconds poll_interval) {
    auto executor = co_await boost::asio::this_coro::executor;
    int status = 0;
    // A process descriptor turns readable when the process ends (Linux 5.3 and later).
    if (const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0)); pidfd >= 0) {
        boost::asio::posix::stream_descriptor watcher(executor, pidfd);
        auto [error] = co_await watcher.async_wait(boost::asio::posix::descriptor_base::wait_read,
                                                   as_tuple(use_awaitable));
        if (error) co_return fail(error.message());
    } else {
        boost::asio::steady_timer timer(executor);
        for (;;) {
            // A result of 0 means the child still runs, and EINTR is harmless, so both wait one
            // interval and look again. Once the child is returned it is reaped and must not be
            // waited for again.
            const pid_t ended = ::waitpid(child, &status, WNOHANG);
            if (ended == child) co_return status;
            if (ended < 0 && errno != EINTR) co_return fail(std::strerror(errno));
            timer.expires_after(poll_interval);
            co_await timer.async_wait(use_awaitable);
        }
    }
    // Readability only tells that the child has ended; this call fetches the status and reaps it,
    // and is repeated when a signal interrupts it.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) co_return fail(std::strerror(errno));
    }
    co_return status;
}

// Runs one launcher to its end; fails with why it did not open the target.
awaitable<Result<void>> run_launcher(std::vector<std::string> argv, std::chrono::milliseconds poll_interval) {
    // Copied before argv is moved away, because the failure texts need it.
    const std::string name = argv.front();
    const auto child = start_launcher(std::move(argv));
    if (!child) co_return fail(fmt::format("{}: {}", name, child.error()));
    const auto status = co_await exit_status(child.value(), poll_interval);
    if (!status) co_return fail(fmt::format("{}: {}", name, status.error()));
    if (WIFSIGNALED(status.value())) {
        co_return fail(fmt::format("{} ended by signal {}", name, WTERMSIG(status.value())));
    }
    // Without WUNTRACED, waitpid reports only an exit or a death by signal, so after the check
    // above the exit code is meaningful.
    if (const int code = WEXITSTATUS(status.value()); code != 0) {
        co_return fail(fmt::format("{} exited with status {}", name, code));
    }
    co_return Result<void>();
}

}  // namespace

awaitable<Result<void>> open_with_default_handler(std::string target, OpenerSettings settings) {
    std::string last_failure = "no launcher found";
    // Each argv is a copy, so the appended target does not end up in the settings. With an empty
    // list the initial text is the failure.
    for (auto argv : settings.launchers) {
        argv.push_back(target);
        const auto opened = co_await run_launcher(std::move(argv), settings.exit_poll_interval);
        if (opened) co_return opened;
        last_failure = opened.error();
    }
    co_return fail(last_failure);
}

awaitable<Result<void>> open_with_default_handler(std::string target) {
    // The coroutine takes its parameters by value, so the temporary settings are moved into its
    // frame and outlast this call.
    return open_with_default_handler(std::move(target), OpenerSettings{});
}

}  // namespace zelvoft
