#pragma once
// The command line: `zelvoft [--headless] [--door 127.0.0.1:PORT]`.
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace zelvoft {

struct RunOptions {
    // No GTK window: a recording window model answers the window operations.
    bool headless = false;
    // The loopback door's address; the door is off unless asked for.
    std::optional<std::string> door_address;
    bool help = false;
};

Result<RunOptions> parse_run_options(const std::vector<std::string>& arguments);

inline constexpr const char* kUsage =
    "usage: zelvoft [--headless] [--door 127.0.0.1:PORT]\n"
    "  --headless        run without windows (for tests)\n"
    "  --door ADDRESS    open the loopback door on ADDRESS (127.0.0.1 only; port 0 picks a free one)\n";

}  // namespace zelvoft
