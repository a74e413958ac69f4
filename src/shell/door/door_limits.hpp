#pragma once
// What one peer may cost the loopback door. The defaults suit the end-to-end tests' pages;
// tests lower them to reach the limits quickly.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zelvoft {

struct DoorLimits {
    // A command's argument object; a larger body is answered 413.
    std::uint64_t body_limit = 16 * 1024 * 1024;
    // All header lines of one request together; larger headers are answered 431.
    std::uint32_t header_limit = 16 * 1024;
    // How long a peer may take to send its next request or to take an answer; an idle
    // keep-alive connection is closed after it.
    std::chrono::steady_clock::duration request_timeout = std::chrono::seconds(60);
    // Events waiting for one WebSocket client. A client that falls this far behind is dropped,
    // so that a stalled page never holds up the code that emits.
    std::size_t event_queue_limit = 4096;
};

}  // namespace zelvoft
