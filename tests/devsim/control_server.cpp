/*
 * Accepts control clients on a Unix socket, splits what they send into lines and passes each JSON
 * object to the handler, one at a time per client. Bytes go from read_client into the client's
 * input buffer, which run_next_command drains until a command is left waiting for its answer. The
 * answer goes out through reply, and a zero-delay timer then takes up the buffer again. A client
 * is held by clients_ and by its watch callback; drop_client releases both, so an answer that
 * comes later finds its weak pointer expired.
 */
#include "control_server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace devsim {
namespace {

// Control lines are small; anything this long is not a client of ours.
constexpr std::size_t longest_line = 1 << 20;

}  // namespace

ControlServer::ControlServer(EventLoop& loop, std::filesystem::path socket_path, CommandHandler handler)
    : loop_(loop), socket_path_(std::move(socket_path)), handler_(std::move(handler)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_path_.string();
    // The terminating zero must fit as well, so a path exactly as long as sun_path is refused.
    if (path.size() >= sizeof(address.sun_path)) throw std::runtime_error("control socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listen_fd_, 8) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(listen_fd_);
        throw std::system_error(error, std::generic_category(), "bind control socket " + path);
    }
    loop_.watch(listen_fd_, POLLIN, [this](short) { accept_client(); });
}

ControlServer::~ControlServer() {
    for (const auto& [fd, client] : clients_) ::close(fd);
    ::close(listen_fd_);
    std::error_code ignored;
    std::filesystem::remove(socket_path_, ignored);
}

void ControlServer::accept_client() {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    auto client = std::make_shared<Client>(Client{fd});
    clients_[fd] = client;
    loop_.watch(fd, POLLIN, [this, client](short) { read_client(client); });
}

void ControlServer::read_client(const std::shared_ptr<Client>& client) {
    std::array<char, 4096> buffer{};
    const ssize_t count = ::read(client->fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) return;
    // A count of zero is the client's end of stream. The limit covers everything still buffered,
    // including whole commands queued behind one that waits for its answer.
    if (count <= 0 || client->input.size() + static_cast<std::size_t>(count) > longest_line) {
        drop_client(client->fd);
        return;
    }
    client->input.append(buffer.data(), static_cast<std::size_t>(count));
    run_next_command(client);
}

void ControlServer::run_next_command(const std::shared_ptr<Client>& client) {
    // A handler that answers at once has cleared the flag again, so the loop goes on; one that
    // answers later leaves it set, and the remaining lines stay in the buffer.
    while (!client->awaiting_reply) {
        const auto line_end = client->input.find('\n');
        if (line_end == std::string::npos) return;
        const std::string line = client->input.substr(0, line_end);
        client->input.erase(0, line_end + 1);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        const Json command = Json::parse(line, nullptr, false);
        if (command.is_discarded() || !command.is_object()) {
            reply(client, Json{{"ok", false}, {"error", "a command is one JSON object per line"}});
            continue;
        }
        // Must be set before the handler runs, since respond ignores an answer while the flag is
        // clear.
        client->awaiting_reply = true;
        std::weak_ptr<Client> weak_client = client;
        Respond respond = [this, weak_client](Json answer) {
            const auto waiting = weak_client.lock();
            if (!waiting || !waiting->awaiting_reply) return;
            waiting->awaiting_reply = false;
            reply(waiting, answer);
            // Commands that arrived meanwhile run now, and a quit may have stopped the loop.
            loop_.after(std::chrono::seconds(0), [this, weak_client] {
                if (const auto next = weak_client.lock(); next && clients_.contains(next->fd)) run_next_command(next);
            });
        };
        try {
            handler_(command, respond);
        } catch (const std::exception& error) {
            // A command with fields of the wrong type; the simulator serves on.
            respond(Json{{"ok", false}, {"error", error.what()}});
        }
    }
}

void ControlServer::reply(const std::shared_ptr<Client>& client, const Json& answer) {
    // Invalid UTF-8, for example echoed in an error text, is replaced here; by default dump would
    // throw on it.
    const std::string line = answer.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        // A send may take only part of the line. MSG_NOSIGNAL turns a departed client into an
        // error return instead of a SIGPIPE that ends the process.
        const ssize_t count = ::send(client->fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            drop_client(client->fd);
            return;
        }
        sent += static_cast<std::size_t>(count);
    }
}

void ControlServer::drop_client(int fd) {
    loop_.unwatch(fd);
    ::close(fd);
    clients_.erase(fd);
}

}  // namespace devsim

