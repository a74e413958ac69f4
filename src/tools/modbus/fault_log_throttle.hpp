#pragma once
// A fault that a peer can repeat as fast as its link carries it (noise on a serial line, a
// connect loop against the TCP server) must not write a line each time: thousands of lines a
// second would push the useful history out of the size-capped log. Its writer counts the
// occurrences and asks this throttle before each line: one line per interval at most, the
// first at once, each later one summing up what was counted since the previous line.
//
// Not thread-safe: a throttle belongs to the one task whose faults it paces.
#include <chrono>
#include <optional>

namespace zelvoft::modbus {

class FaultLogThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // An interval of 0 lets every line through.
    explicit FaultLogThrottle(Clock::duration interval) : interval_(interval) {}

    // Whether a line may be written now; when it may, the next one waits a whole interval.
    bool line_due() {
        const auto now = Clock::now();
        if (last_line_ && now - *last_line_ < interval_) return false;
        last_line_ = now;
        return true;
    }

private:
    Clock::duration interval_;
    std::optional<Clock::time_point> last_line_;
};

}  // namespace zelvoft::modbus
