#include "toolbox_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "support/fd_io.hpp"

namespace zelvoft::test {
namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Copies what one descriptor has to the other; false when the source is gone.
bool forward(int from, int to) {
    std::array<std::uint8_t, 4096> buffer{};
    const ssize_t count = ::read(from, buffer.data(), buffer.size());
    // An interrupted or empty read does not mean the source is gone; the pump simply polls again.
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (count <= 0) return false;
    write_all(to, std::span(buffer.data(), static_cast<std::size_t>(count)));
    return true;
}

}  // namespace

std::string libmodbus_client_path() { return ZELVOFT_LIBMODBUS_CLIENT; }
std::string pymodbus_peer_path() { return ZELVOFT_PEERS_DIR "/pymodbus_peer.py"; }

NullModem::NullModem() {
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    pump_ = std::thread([this] {
        for (;;) {
            // Built anew in each round, so after an interrupted poll the result flags are still
            // zero and nothing is forwarded.
            std::array<pollfd, 3> watched{{{a_.master_fd(), POLLIN, 0}, {b_.master_fd(), POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}}};
            if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) return;
            // Checked before forwarding, so a stop wins over bytes that are still waiting.
            if (watched[2].revents) return;
            if ((watched[0].revents & POLLIN) && !forward(a_.master_fd(), b_.master_fd())) return;
            if ((watched[1].revents & POLLIN) && !forward(b_.master_fd(), a_.master_fd())) return;
        }
    });
}

NullModem::~NullModem() {
    const char stop = 0;
    [[maybe_unused]] auto ignored = ::write(stop_pipe_[1], &stop, 1);
    // The thread polls the pipe, so it must have ended before the pipe is closed.
    pump_.join();
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

LoopbackSocket::LoopbackSocket(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = loopback(port);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        // Marks the failed connect, and keeps the destructor from closing the descriptor a second
        // time.
        fd_ = -1;
        return;
    }
    // Without this the kernel may hold back a small frame until earlier data is acknowledged.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

LoopbackSocket::~LoopbackSocket() {
    if (fd_ >= 0) ::close(fd_);
}

void LoopbackSocket::send(const Bytes& bytes) { write_all(fd_, bytes); }

Bytes LoopbackSocket::receive(std::size_t count, std::chrono::milliseconds limit) {
    return read_until(fd_, [count](const Bytes& got) { return got.size() >= count; }, limit);
}

bool LoopbackSocket::closed_by_peer(std::chrono::milliseconds limit) {
    pollfd watched{fd_, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(limit.count())) <= 0) return false;
    std::uint8_t byte = 0;
    // Peeking leaves a waiting byte for receive(). End of stream and a reset both count as closed;
    // unread data counts as open.
    return ::recv(fd_, &byte, 1, MSG_PEEK) <= 0;
}

LoopbackListener::LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = loopback(0);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0) {
        throw std::system_error(errno, std::generic_category(), "listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    // The bind asked for port 0, so the real port is known only from the socket.
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() { ::close(fd_); }

int LoopbackListener::accept(std::chrono::milliseconds limit) {
    pollfd watched{fd_, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(limit.count())) <= 0) return -1;
    // The descriptor returned belongs to the caller.
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

std::uint16_t unused_loopback_port() {
    const LoopbackListener listener;
    // The listener closes on return, so the port is free but not reserved.
    return listener.port();
}

Bytes hex_bytes(std::string_view text) {
    Bytes bytes;
    std::string digits;
    for (const char c : text) {
        // Spaces are skipped wherever they stand, so "1234" and "12 34" give the same two bytes.
        if (c == ' ') continue;
        digits.push_back(c);
        if (digits.size() == 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return bytes;
}

}  // namespace zelvoft::test
