/*
 * Formats instants as local-time stamps with milliseconds, reads such stamps back into Unix
 * milliseconds, and gives the signed gap between successive records. Formatting splits the instant
 * into a second and a millisecond part, so that the calendar lookup can be kept per thread while
 * the second stays the same. Reading first checks the fields, then searches for an instant whose
 * local time matches them. The gap needs a shared last time, held in an atomic that each call
 * replaces.
 */
#include "ansi/time_diff.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <limits>
#include <limits>

namespace brevanta::ansi {
namespace {

// The time of the previous record of any source and either direction; 0 means none yet.
std::atomic<std::int64_t> last_timestamp_ms{0};

// Reads 1 to `max_digits` decimal digits at `at`, advancing it.
std::optional<int> read_number(std::string_view text, std::size_t& at, std::size_t max_digits) {
    std::size_t digits = 0;
    int value = 0;
    // Stopping at max_digits keeps the int from overflowing and leaves surplus digits for the
    // caller's next check to refuse, as with "123" for a month.
    while (at < text.size() && digits < max_digits && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++digits;
    }
    return digits == 0 ? std::nullopt : std::optional{value};
}

bool read_literal(std::string_view text, std::size_t& at, char literal) {
    if (at >= text.size() || text[at] != literal) return false;
    ++at;
    return true;
}

struct LocalStamp {
    std::tm fields{};
    int milliseconds = 0;
};

// The stamp's fields; the fraction may be left out or carry up to nine significant digits,
// of which whole milliseconds count.
std::optional<LocalStamp> read_stamp(std::string_view text) {
    LocalStamp stamp;
    std::size_t at = 0;
    const auto year = read_number(text, at, 4);
    if (!year || !read_literal(text, at, '-')) return std::nullopt;
    const auto month = read_number(text, at, 2);
    if (!month || !read_literal(text, at, '-')) return std::nullopt;
    const auto day = read_number(text, at, 2);
    if (!day || !read_literal(text, at, ' ')) return std::nullopt;
    const auto hour = read_number(text, at, 2);
    if (!hour || !read_literal(text, at, ':')) return std::nullopt;
    const auto minute = read_number(text, at, 2);
    if (!minute || !read_literal(text, at, ':')) return std::nullopt;
    const auto second = read_number(text, at, 2);
    if (!second) return std::nullopt;
    if (read_literal(text, at, '.')) {
        const std::size_t fraction_start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == fraction_start) return std::nullopt;
        const std::string_view fraction = text.substr(fraction_start, std::min<std::size_t>(at - fraction_start, 3));
        // Missing places count as zeros and digits past the third are cut, not rounded: ".5" goes
        // 5, 50, 500, and ".9996" gives 999.
        for (std::size_t place = 0; place < 3; ++place) {
            stamp.milliseconds = stamp.milliseconds * 10 + (place < fraction.size() ? fraction[place] - '0' : 0);
        }
    }
    if (at != text.size()) return std::nullopt;

    static constexpr std::array<int, 12> month_days{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap_year = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    // The month is tested before it indexes the table. The table allows 29 days in February, so
    // the leap year test has to refuse the rest: 1900 has no 29th, 2000 has.
    if (*month < 1 || *month > 12 || *day < 1 || *day > month_days[*month - 1] ||
        (*month == 2 && *day == 29 && !leap_year) || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    stamp.fields.tm_year = *year - 1900;
    stamp.fields.tm_mon = *month - 1;
    stamp.fields.tm_mday = *day;
    stamp.fields.tm_hour = *hour;
    stamp.fields.tm_min = *minute;
    stamp.fields.tm_sec = *second;
    return stamp;
}

bool same_wall_clock(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// mktime alone guesses for local times that occur twice or never; trying both daylight
// flags and keeping the instants that read back as the same wall clock settles both cases.
std::optional<std::time_t> earliest_instant(const std::tm& wall_clock) {
    std::optional<std::time_t> earliest;
    for (int daylight : {0, 1}) {
        // mktime rewrites its argument, so each try starts from a fresh copy.
        std::tm candidate = wall_clock;
        candidate.tm_isdst = daylight;
        const std::time_t instant = std::mktime(&candidate);
        std::tm read_back{};
        // In a skipped hour neither try reads back unchanged, so nothing is kept; in a repeated
        // hour both do and the smaller wins. mktime's failure value -1 is also a valid instant, so
        // this comparison decides, not the value.
        if (!localtime_r(&instant, &read_back) || !same_wall_clock(read_back, wall_clock)) continue;
        if (!earliest || instant < *earliest) earliest = instant;
    }
    return earliest;
}

// "%Y-%m-%d %H:%M:%S" of one second in local time.
struct SecondText {
    // No time point gives this second, so an unfilled entry misses on its first comparison.
    std::int64_t second = std::numeric_limits<std::int64_t>::min();
    std::array<char, 32> text{};
    std::size_t length = 0;
};

void look_up_second(std::int64_t second, SecondText& into) {
    const auto instant = static_cast<std::time_t>(second);
    std::tm local{};
    localtime_r(&instant, &local);
    into.length = std::strftime(into.text.data(), into.text.size(), "%Y-%m-%d %H:%M:%S", &local);
    into.second = second;
}

}  // namespace

RecordStamp stamp_record(std::chrono::system_clock::time_point time, bool reuse_second) {
    thread_local SecondText cached;
    const std::int64_t unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    std::int64_t second = unix_ms / 1000;
    // Division rounds towards zero, so times before 1970 step down one second to keep the
    // milliseconds within 0 to 999: -1 ms becomes second -1 and 999 ms.
    if (unix_ms % 1000 < 0) --second;
    SecondText fresh;
    // The cached entry belongs to this thread and needs no lock; a fresh one forces the lookup and
    // leaves the cache untouched.
    SecondText& local = reuse_second ? cached : fresh;
    if (local.second != second) look_up_second(second, local);
    const auto milliseconds = static_cast<int>(unix_ms - second * 1000);
    RecordStamp stamp;
    stamp.datatime.reserve(local.length + 4);
    stamp.datatime.append(local.text.data(), local.length);
    stamp.datatime.push_back('.');
    stamp.datatime.push_back(static_cast<char>('0' + milliseconds / 100));
    stamp.datatime.push_back(static_cast<char>('0' + milliseconds / 10 % 10));
    stamp.datatime.push_back(static_cast<char>('0' + milliseconds % 10));
    stamp.unix_ms = unix_ms;
    return stamp;
}

std::string format_datatime(std::chrono::system_clock::time_point time) { return stamp_record(time, false).datatime; }

RecordStamp stamp_record(std::chrono::system_clock::time_point time) { return stamp_record(time, true); }

std::optional<std::int64_t> parse_datatime(std::string_view text) {
    const auto stamp = read_stamp(text);
    if (!stamp) return std::nullopt;
    const auto instant = earliest_instant(stamp->fields);
    if (!instant) return std::nullopt;
    // The fraction counts forwards even before 1970, matching the rounding down in stamp_record:
    // second -1 with 999 ms gives -1.
    return static_cast<std::int64_t>(*instant) * 1000 + stamp->milliseconds;
}

std::string compute_time_diff(std::int64_t ms) { return compute_time_diff(ms, last_timestamp_ms); }

std::string compute_time_diff(std::int64_t ms, std::atomic<std::int64_t>& last_ms) {
    // Reading and replacing in one atomic step keeps two threads from measuring against the same
    // stored time.
    const std::int64_t previous = last_ms.exchange(ms);
    if (previous == 0) return "";
    const double seconds = static_cast<double>(ms - previous) / 1000.0;
    // fmt writes a minus sign itself, so just the plus is added: 1000 then 2234 gives "+1.234",
    // and equal times give "+0.000".
    return seconds >= 0 ? fmt::format("+{:.3f}", seconds) : fmt::format("{:.3f}", seconds);
}

}  // namespace brevanta::ansi
