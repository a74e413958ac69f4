#pragma once
// The automatic device search: lists the ports, reports them, and probes them with a few
// probe tasks at a time, reporting every device found while the search goes on. Starting a
// search retires any earlier one; so does a cancel (both move the process-wide session on).
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "serial/auto_detect_probe.hpp"
#include "serial/port_list.hpp"

namespace brevanta::serial {

struct AutoDetectRequest {
    // The configured rate, tried first when it is a supported one.
    std::uint32_t config_baud = 0;
    std::vector<std::string> preferred_ports;
    std::optional<std::vector<std::uint32_t>> preferred_bauds;
    std::optional<std::uint64_t> max_concurrency;
};

struct AutoDetectListener {
    // Once, before any probing: every listed port in port order.
    std::function<void(const std::vector<std::string>& ports)> on_ports;
    // Once per device found while the search is current.
    std::function<void(const AutoDetectCandidate& candidate)> on_candidate;
};

inline constexpr std::size_t kMaxProbeTasks = 4;

// Absent gives the most, 0 counts as 1, more than the most is cut to it.
std::size_t auto_detect_concurrency(std::optional<std::uint64_t> requested);

// The groups with every name kept only where it first appears; emptied groups are dropped.
std::vector<PortGroup> auto_detect_queue(const std::vector<PortGroup>& groups);

// The line formats probed: 8 data bits, 1 stop bit, no parity only.
std::vector<SerialFormat> auto_detect_formats();

// Runs one search to its end: every port probed, or the search retired.
boost::asio::awaitable<void> run_auto_detect_search(AutoDetectRequest request, AutoDetectListener listener,
                                                    ProbeTiming timing = {});

}  // namespace brevanta::serial
