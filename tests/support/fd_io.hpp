#pragma once
// Blocking reads and writes on a terminal or pipe for tests, with a generous time limit
// instead of a fixed wait: reading stops as soon as the expected bytes are there.
#include "support/bytes.hpp"

#include <chrono>
#include <functional>
#include <span>

namespace zelvoft::test {

// Reads until `done` holds for all bytes read so far, `limit` passes, or the other end is
// gone (end of file, EIO, hang-up); gives what was read.
Bytes read_until(int fd, const std::function<bool(const Bytes&)>& done, std::chrono::milliseconds limit);

// Writes everything; throws std::system_error on failure.
void write_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace zelvoft::test
