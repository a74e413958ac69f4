/*
 * Moves bytes through a blocking descriptor. Reading waits in poll against a single deadline,
 * while writing has no time limit and repeats until the span is empty.
 */
#include "support/fd_io.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace zelvoft::test {

Bytes read_until(int fd, const std::function<bool(const Bytes&)>& done, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    Bytes received;
    // `done` is asked before the first read too, so a condition that holds for no bytes returns
    // without touching the descriptor.
    while (!done(received)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The cast drops fractions, so less than a millisecond counts as none; poll never gets a
        // negative timeout, which would wait forever.
        if (left.count() <= 0) break;
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        std::array<std::uint8_t, 4096> buffer{};
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) break;
        received.insert(received.end(), buffer.begin(), buffer.begin() + count);
    }
    return received;
}

void write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw std::system_error(errno, std::generic_category(), "write");
        // A write may take only part of the bytes; the rest goes in the next round.
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
}

}  // namespace zelvoft::test
