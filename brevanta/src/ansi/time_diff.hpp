#pragma once
// Record time stamps ("%Y-%m-%d %H:%M:%S%.3f", local time) and the time_diff text of a
// record: seconds since the previous record of any source and either direction.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevanta::ansi {

// The local time as a record stamp, for example "2026-12-16 08:01:02.345".
std::string format_datatime(std::chrono::system_clock::time_point time);

// A record's time twice: as its stamp text and as the instant it names, so that the time
// since the previous record is taken from the clock instead of from reading the text back.
struct RecordStamp {
    std::string datatime;       // "%Y-%m-%d %H:%M:%S%.3f", local time
    std::int64_t unix_ms = 0;   // the same instant, milliseconds since 1970-01-01 UTC
};

// The stamp of `time`. Records arrive by the thousand per second, so each thread looks up the
// local date and time of a second once and reuses it for the rest of that second.
RecordStamp stamp_record(std::chrono::system_clock::time_point time);
// The same with the second looked up afresh (`reuse_second` false), for a caller that may
// have changed the time zone within the second.
RecordStamp stamp_record(std::chrono::system_clock::time_point time, bool reuse_second);

// Milliseconds since 1970-01-01 UTC of a record stamp read as local time; none when the text
// is not a stamp or names a local time that does not exist (clocks set forward). A local time
// that occurs twice gives its earlier instant.
std::optional<std::int64_t> parse_datatime(std::string_view text);

// Exchanges the process-wide last record time with `ms` and gives the difference as
// "+1.234" / "-0.005", or the empty text for the first record of the process.
std::string compute_time_diff(std::int64_t ms);

// The same against a caller's own last record time (0 meaning none yet).
std::string compute_time_diff(std::int64_t ms, std::atomic<std::int64_t>& last_ms);

}  // namespace brevanta::ansi
