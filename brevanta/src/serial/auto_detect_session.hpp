#pragma once
// The process-wide number of the current automatic device search. Starting a search or
// cancelling one moves it on; a running search that sees another number has been retired.
#include <atomic>
#include <cstdint>

namespace brevanta::serial {

inline std::atomic<std::uint64_t>& auto_detect_session() {
    static std::atomic<std::uint64_t> session{0};
    return session;
}

}  // namespace brevanta::serial
