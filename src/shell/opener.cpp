#include "shell/opener.hpp"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace zelvoft {
namespace {

// Runs the launcher with the target as its last argument; 127 means it could not be started.
Result<int> run_launcher(std::vector<std::string> argv) {
    std::vector<char*> raw;
    for (auto& argument : argv) raw.push_back(argument.data());
    raw.push_back(nullptr);
    pid_t child = 0;
    if (const int error = posix_spawnp(&child, raw[0], nullptr, nullptr, raw.data(), environ); error != 0) {
        return fail(std::strerror(error));
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return fail(std::strerror(errno));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return fail(fmt::format("{} ended by signal {}", argv[0], WTERMSIG(status)));
}

}  // namespace

Result<void> open_with_default_handler(const std::string& target) {
    // gio is GLib's launcher and always present with GTK; xdg-open covers other desktops.
    std::string last_failure = "no launcher found";
    for (const auto launcher : {std::array<const char*, 2>{"gio", "open"}, std::array<const char*, 2>{"xdg-open", nullptr}}) {
        std::vector<std::string> argv{launcher[0]};
        if (launcher[1]) argv.emplace_back(launcher[1]);
        argv.push_back(target);
        const auto outcome = run_launcher(argv);
        if (!outcome) {
            last_failure = fmt::format("{}: {}", argv[0], outcome.error());
            continue;
        }
        if (outcome.value() == 0) return {};
        last_failure = fmt::format("{} exited with status {}", argv[0], outcome.value());
        if (outcome.value() != 127) break;
    }
    return fail(last_failure);
}

}  // namespace zelvoft
