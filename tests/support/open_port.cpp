/*
 * Opens a terminal for reading and writing without making it the controlling terminal, and keeps
 * the descriptor out of programs started later.
 */
#include "support/open_port.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zelvoft::test {

OpenPort::OpenPort(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open " + path);
}

OpenPort::~OpenPort() { ::close(fd_); }

}  // namespace zelvoft::test
