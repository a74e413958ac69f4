#pragma once
// The application's side of a simulated line: the simulator's port, opened as a serial port is,
// and closed with the object.
#include <string>

namespace zelvoft::test {

class OpenPort {
public:
    // Throws std::system_error when the port cannot be opened.
    explicit OpenPort(const std::string& path);
    ~OpenPort();
    OpenPort(const OpenPort&) = delete;
    OpenPort& operator=(const OpenPort&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace zelvoft::test
