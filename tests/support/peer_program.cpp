/*
 * Starts a child with its standard output on a pipe and cuts what arrives into lines. The parent
 * closes its copy of the write end, so the child's exit shows as end of file. Bytes read beyond a
 * line wait in `pending_`, which both reading methods share.
 */
#include "support/peer_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "support/fd_io.hpp"

extern char** environ;

namespace zelvoft::test {

PeerProgram::PeerProgram(std::vector<std::string> argv) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends close on exec, but the copy made by dup2 does not, so the child keeps just
    // its standard output.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    std::vector<char*> arguments;
    for (auto& argument : argv) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    output_fd_ = pipe_fds[0];
    // posix_spawn returns the error number itself, so errno is not used here.
    if (spawned != 0) {
        pid_ = -1;
        throw std::system_error(spawned, std::generic_category(), "start " + argv[0]);
    }
}

PeerProgram::~PeerProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (output_fd_ >= 0) ::close(output_fd_);
}

std::string PeerProgram::read_line(std::chrono::milliseconds limit) {
    const auto has_line = [this](const Bytes& more) {
        return pending_.find('\n') != std::string::npos || std::find(more.begin(), more.end(), '\n') != more.end();
    };
    // A chunk "8080\nready\n" gives "8080" now and "ready" on the next call without reading. After
    // a timeout a partial line stays in `pending_`.
    if (pending_.find('\n') == std::string::npos) {
        const auto more = read_until(output_fd_, has_line, limit);
        pending_.append(more.begin(), more.end());
    }
    const auto end = pending_.find('\n');
    if (end == std::string::npos) return {};
    auto line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return line;
}

std::vector<std::string> PeerProgram::read_all_lines(std::chrono::milliseconds limit) {
    // The condition never holds, so only end of file, an error or the limit ends this read.
    const auto more = read_until(output_fd_, [](const Bytes&) { return false; }, limit);
    pending_.append(more.begin(), more.end());
    std::vector<std::string> lines;
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        lines.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
    }
    return lines;
}

}  // namespace zelvoft::test
