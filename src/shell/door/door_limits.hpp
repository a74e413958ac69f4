#pragma once
// What one peer may cost the loopback door. The defaults suit the end-to-end tests' pages;
// tests lower them to reach the limits quickly.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "shell/event_backlog.hpp"

namespace zelvoft {

struct DoorLimits {
    // A command's argument object; a larger body is answered 413.
    std::uint64_t body_limit = 16 * 1024 * 1024;
    // All header lines of one request together; larger headers are answered 431.
    std::uint32_t header_limit = 16 * 1024;
    // How long a peer may take to send its next request or to take an answer; an idle
    // keep-alive connection is closed after it.
    std::chrono::steady_clock::duration request_timeout = std::chrono::seconds(60);
    // The bytes of the events waiting for one WebSocket client. A client that falls further
    // behind loses its oldest events past this bound, counted, so that a slow page never holds
    // up the code that emits nor grows the process without end.
    std::size_t event_backlog_bytes = kEventBacklogBytes;
};

}  // namespace zelvoft
