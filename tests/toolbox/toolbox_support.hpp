#pragma once
// What the Modbus tests need around the code under test: independent peer programs, a
// null-modem cable of two pseudo-terminals (so two programs can each open a serial device),
// a raw loopback socket, and a running server that is stopped again at the end of a test.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/app_fixture.hpp"
#include "support/bytes.hpp"
#include "support/peer_program.hpp"
#include "support/pty_pair.hpp"

namespace zelvoft::test {

using namespace std::chrono_literals;

std::string libmodbus_client_path();
std::string pymodbus_peer_path();

// Two pseudo-terminals whose device sides are joined: what one end's user writes, the
// other end's user reads.
class NullModem {
public:
    NullModem();
    ~NullModem();
    const std::string& end_a() const { return a_.slave_path(); }
    const std::string& end_b() const { return b_.slave_path(); }

private:
    PtyPair a_;
    PtyPair b_;
    int stop_pipe_[2] = {-1, -1};
    std::thread pump_;
};

// A blocking TCP socket to 127.0.0.1.
class LoopbackSocket {
public:
    explicit LoopbackSocket(std::uint16_t port);
    ~LoopbackSocket();
    // False when the connection was refused.
    bool connected() const { return fd_ >= 0; }
    void send(const Bytes& bytes);
    Bytes receive(std::size_t count, std::chrono::milliseconds limit = 5s);
    // Whether the peer closed the connection within the limit.
    bool closed_by_peer(std::chrono::milliseconds limit = 5s);
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// A listening TCP socket on 127.0.0.1 for fake servers; port() is its port.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    std::uint16_t port() const { return port_; }
    // The next connection's socket (-1 when none came in time); the caller closes it.
    int accept(std::chrono::milliseconds limit = 5s);

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on right now.
std::uint16_t unused_loopback_port();

// Bytes from hex text with optional blanks: "01 03 00 00".
Bytes hex_bytes(std::string_view text);

}  // namespace zelvoft::test
