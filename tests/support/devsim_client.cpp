/*
 * Starts the device simulator as a child process and controls it with JSON lines over a Unix
 * socket. The simulator's first output line names its port and control socket; after that,
 * command() sends one request line and waits for one reply line, and nearly every other public
 * method only builds a request for it. Since requests and replies are matched by order alone, a
 * client must not be used from two threads at once. Shutdown goes through stop(), both from the
 * destructor and from a constructor that fails halfway.
 */
#include "support/devsim_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace zelvoft::test {
namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so it has to be called directly after the failed call, before anything else can
// change it.
[[noreturn]] void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    // Marking the descriptor as closed makes a second call do nothing, so stop() can run more than
    // once.
    fd = -1;
}

int connect_control(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating NUL, which the copy below includes; a path
    // exactly as long as the field is refused.
    if (path.size() >= sizeof(address.sun_path)) throw std::runtime_error("control socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw_errno("socket");
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "connect to " + path);
    }
    return fd;
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        // MSG_NOSIGNAL turns a broken connection into an error that can be thrown; otherwise
        // SIGPIPE would end the whole test program. A send may also take only part of the text, so
        // the loop goes on with the rest.
        const ssize_t count = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw_errno("write to the simulator");
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::uint8_t byte : bytes) {
        // The high half of the byte comes first: 0xAF gives digit 10 and then digit 15, so "AF".
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

}  // namespace

DevsimClient::DevsimClient(const std::string& program, Milliseconds start_limit) {
    int to_child[2];
    int from_child[2];
    // With O_CLOEXEC the child keeps only the two ends copied to its standard input and output. If
    // it also inherited the write end of its own input, that input would never reach its end when
    // the parent closes it.
    if (::pipe2(to_child, O_CLOEXEC) != 0) throw_errno("pipe");
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
        ::close(to_child[0]);
        ::close(to_child[1]);
        throw_errno("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    std::array<char*, 3> arguments{const_cast<char*>(program.c_str()), const_cast<char*>("--until-stdin-closes"),
                                   nullptr};
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_fd_ = to_child[1];
    stdout_fd_ = from_child[0];
    if (spawned != 0) {
        // No child exists, so stop() must only close the descriptors and not wait for a process.
        pid_ = -1;
        stop();
        throw std::system_error(spawned, std::generic_category(), "start " + program);
    }
    // The destructor does not run for an object whose constructor throws, so the child and the
    // descriptors have to be released here.
    try {
        std::string buffer;
        const Json start = Json::parse(read_line(stdout_fd_, buffer, start_limit));
        port_ = start.at("port").get<std::string>();
        control_fd_ = connect_control(start.at("control").get<std::string>());
    } catch (...) {
        stop();
        throw;
    }
}

DevsimClient::~DevsimClient() { stop(); }

// Asks the simulator to quit, closes its standard input as a second signal, and waits up to 10
// seconds before killing it. Errors from the quit request are swallowed, as the simulator may be
// gone already and the destructor must not throw.
void DevsimClient::stop() {
    if (control_fd_ >= 0) {
        try {
            command(Json{{"op", "quit"}}, std::chrono::seconds(5));
        } catch (const std::exception&) {
            // Closing its standard input below ends it as well.
        }
    }
    close_fd(control_fd_);
    close_fd(stdin_fd_);
    close_fd(stdout_fd_);
    if (pid_ <= 0) return;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // With WNOHANG the result is 0 only while the child is still running; its id or an error ends
    // the loop.
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
}

// Returns the next line without its line end. Bytes read beyond it stay in buffer for the next
// call: "a\nb" returns "a" and keeps "b". The limit covers the whole line, however many reads it
// takes.
std::string DevsimClient::read_line(int fd, std::string& buffer, Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
        if (const auto end = buffer.find('\n'); end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        // Rounded down to whole milliseconds, so less than one millisecond left counts as timed
        // out.
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) throw std::runtime_error("the simulator did not answer in time");
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) throw_errno("poll");
        // A timeout or an interruption by a signal goes back to the top, where the remaining time
        // is worked out again.
        if (ready <= 0) continue;
        std::array<char, 4096> chunk{};
        const ssize_t count = ::read(fd, chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) continue;
        // Zero bytes mean the other end was closed, so no complete line can follow.
        if (count <= 0) throw std::runtime_error("the simulator closed its end");
        buffer.append(chunk.data(), static_cast<std::size_t>(count));
    }
}

Json DevsimClient::command(const Json& request, Milliseconds reply_limit) {
    write_all(control_fd_, request.dump() + "\n");
    Json reply = Json::parse(read_line(control_fd_, pending_reply_, reply_limit));
    // A reply without "ok" counts as refused. The message quotes the error text, or the whole
    // reply if it has none.
    if (!reply.value("ok", false)) {
        throw std::runtime_error("simulator refused " + request.dump() + ": " + reply.value("error", reply.dump()));
    }
    return reply;
}

DevsimState DevsimClient::state() {
    const Json reply = command(Json{{"op", "state"}});
    DevsimState state;
    // A null setting leaves the field of the state at its default.
    if (!reply.at("baud").is_null()) state.baud = reply.at("baud").get<std::uint32_t>();
    if (!reply.at("stop_bits").is_null()) state.stop_bits = reply.at("stop_bits").get<std::uint8_t>();
    state.hung_up = reply.at("hung_up").get<bool>();
    const auto& hex = reply.at("received_hex").get_ref<const std::string&>();
    // Two digits make one byte, so "0A1F" becomes 0x0A and 0x1F.
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        state.received.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(at, 2), nullptr, 16)));
    }
    return state;
}

void DevsimClient::send(std::span<const std::uint8_t> bytes) { command(Json{{"op", "send"}, {"hex", hex_of(bytes)}}); }

void DevsimClient::send_text(std::string_view text) { command(Json{{"op", "send_text"}, {"text", text}}); }

void DevsimClient::play(const Json& steps) { command(Json{{"op", "script"}, {"steps", steps}}); }

void DevsimClient::clear() { command(Json{{"op", "clear"}}); }

void DevsimClient::hang_up() { command(Json{{"op", "hang_up"}}); }

Json DevsimClient::config_load(std::string_view profile, const Json& options) {
    // The caller's options are copied first and the fixed fields set afterwards, so an "op" or
    // "profile" among the options cannot replace them.
    Json request = options;
    request["op"] = "config_load";
    request["profile"] = profile;
    return command(request);
}

Json DevsimClient::config_state() { return command(Json{{"op", "config_state"}}); }

void DevsimClient::config_fault(const Json& faults) {
    Json request = faults;
    request["op"] = "config_fault";
    command(request);
}

void DevsimClient::config_timing(const Json& timing) {
    Json request = timing;
    request["op"] = "config_timing";
    command(request);
}

void DevsimClient::config_report(const Json& report) {
    Json request = report;
    request["op"] = "config_report";
    command(request);
}

void DevsimClient::config_set_value(std::string_view key, std::span<const std::uint8_t> bytes) {
    command(Json{{"op", "config_set_value"}, {"key", key}, {"hex", hex_of(bytes)}});
}

void DevsimClient::config_clear_sets() { command(Json{{"op", "config_clear_sets"}}); }

// Polls the simulator until done accepts the bytes or the time is up. Running out of time is not
// an error: the bytes received so far are returned, so the caller has to check them. The condition
// is tested at least once, even with a limit of zero.
Bytes DevsimClient::wait_for_received(const std::function<bool(const Bytes&)>& done, Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    Bytes received = state().received;
    while (!done(received) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        received = state().received;
    }
    return received;
}

}  // namespace zelvoft::test
