/*
 * Moves bytes both ways over the pseudo-terminal's master. What arrives is added to received_ and
 * then shown to the listener; what is sent waits in outgoing_ until the terminal takes it. The
 * watched events follow from reading_ and from whether outgoing_ is empty, so watch_master has to
 * run again when either changes.
 */
#include "device.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace devsim {

// The master is non-blocking because the read and write loops go on until EAGAIN; otherwise they
// would stall the whole event loop.
Device::Device(EventLoop& loop) : loop_(loop) {
    ::fcntl(pty_.master_fd(), F_SETFL, ::fcntl(pty_.master_fd(), F_GETFL) | O_NONBLOCK);
    watch_master();
}

std::optional<zelvoft::test::LineSettings> Device::line_settings() const {
    if (hung_up()) return std::nullopt;
    return zelvoft::test::read_line_settings(pty_.master_fd());
}

std::size_t Device::unread() const {
    int count = 0;
    if (hung_up() || ::ioctl(pty_.master_fd(), FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<std::size_t>(count);
}

// True means queued, not delivered: what the terminal does not take now is written on a later
// POLLOUT.
bool Device::send(std::span<const std::uint8_t> bytes) {
    if (hung_up()) return false;
    outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
    write_queued();
    return true;
}

void Device::hang_up() {
    if (hung_up()) return;
    // Done while the master's descriptor is still open and its number still valid.
    loop_.unwatch(pty_.master_fd());
    outgoing_.clear();
    pty_.hang_up();
}

void Device::set_reading(bool reading) {
    if (hung_up() || reading == reading_) return;
    reading_ = reading;
    watch_master();
}

void Device::watch_master() {
    // POLLOUT is asked for only while bytes are queued, since a terminal with room would otherwise
    // wake poll without pause.
    const short events = static_cast<short>((reading_ ? POLLIN : 0) | (outgoing_.empty() ? 0 : POLLOUT));
    loop_.watch(pty_.master_fd(), events, [this](short revents) {
        if (reading_ && (revents & (POLLIN | POLLHUP | POLLERR))) read_available();
        // Checked again because the listener called from read_available may have hung up.
        if (!hung_up() && (revents & POLLOUT)) write_queued();
    });
}

void Device::read_available() {
    std::array<std::uint8_t, 4096> buffer{};
    while (!hung_up()) {
        const ssize_t count = ::read(pty_.master_fd(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno != EAGAIN) {
            // The simulator holds the slave open itself, so this is not the port closing.
            std::fprintf(stderr, "zelvoft-devsim: read from master failed: %s\n", std::strerror(errno));
        }
        if (count <= 0) return;
        const std::span chunk(buffer.data(), static_cast<std::size_t>(count));
        received_.insert(received_.end(), chunk.begin(), chunk.end());
        if (listener_) listener_(chunk);
    }
}

void Device::write_queued() {
    while (!outgoing_.empty() && !hung_up()) {
        std::array<std::uint8_t, 4096> buffer{};
        const std::size_t size = std::min(buffer.size(), outgoing_.size());
        std::copy_n(outgoing_.begin(), size, buffer.begin());
        const ssize_t count = ::write(pty_.master_fd(), buffer.data(), size);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            if (errno != EAGAIN) std::fprintf(stderr, "zelvoft-devsim: write to master failed: %s\n", std::strerror(errno));
            // On EAGAIN the terminal is full, and the rest stays queued in order.
            break;
        }
        outgoing_.erase(outgoing_.begin(), outgoing_.begin() + count);
    }
    if (!hung_up()) watch_master();
}

}  // namespace devsim
