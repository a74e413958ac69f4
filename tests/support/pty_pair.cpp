/*
 * Holds both ends of a pseudo-terminal and does the device's reading and writing on the master.
 * The slave stays open here as well, until hang_up() or the destructor closes both. A master
 * descriptor of -1 is the mark of a hung-up line that the other methods check.
 */
#include "support/pty_pair.hpp"

#include "support/fd_io.hpp"
#include "support/line_settings.hpp"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace zelvoft::test {
namespace {

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Taking the descriptor by reference lets it become -1, so the destructor does not close it a
// second time after hang_up().
void close_quietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

PtyPair::PtyPair() {
    if (::openpty(&master_fd_, &slave_fd_, nullptr, nullptr, nullptr) != 0) throw_errno("openpty");
    // Neither end may leak into programs the tests start.
    ::fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_fd_, F_SETFD, FD_CLOEXEC);
    std::array<char, 128> name{};
    if (::ptsname_r(master_fd_, name.data(), name.size()) != 0) {
        // Closing the two ends may change errno, so the cause is saved first.
        const int error = errno;
        close_quietly(master_fd_);
        close_quietly(slave_fd_);
        throw std::system_error(error, std::generic_category(), "ptsname_r");
    }
    slave_path_ = name.data();
    // A fresh terminal echoes and translates line ends; a serial line does neither.
    termios settings{};
    ::tcgetattr(slave_fd_, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave_fd_, TCSANOW, &settings);
}

PtyPair::~PtyPair() {
    close_quietly(master_fd_);
    close_quietly(slave_fd_);
}

std::optional<std::uint32_t> PtyPair::current_baud() const {
    if (hung_up()) return std::nullopt;
    const auto settings = read_line_settings(master_fd_);
    if (!settings) return std::nullopt;
    return settings->baud;
}

void PtyPair::write(std::span<const std::uint8_t> bytes) { write_all(master_fd_, bytes); }

void PtyPair::write(std::string_view text) { write(bytes_of(text)); }

Bytes PtyPair::read_for(std::chrono::milliseconds timeout) {
    // A condition that never holds makes the read last for the whole timeout unless the line
    // fails.
    return read_until([](const Bytes&) { return false; }, timeout);
}

Bytes PtyPair::read_until(const std::function<bool(const Bytes&)>& done, std::chrono::milliseconds timeout) {
    if (hung_up()) return {};
    // The qualified name is needed: inside the class, the member of the same name hides the free
    // function.
    return zelvoft::test::read_until(master_fd_, done, timeout);
}

void PtyPair::hang_up() {
    close_quietly(master_fd_);
    close_quietly(slave_fd_);
}

}  // namespace zelvoft::test
