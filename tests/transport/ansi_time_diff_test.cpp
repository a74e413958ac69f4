/*
 * Checks the conversion between local time stamps and UTC milliseconds, and the text for the time
 * between two records. The stamp tests run in a fixed zone, because their results depend on the
 * process's time zone; expected instants are computed in UTC and so do not depend on it. The
 * difference tests need no zone: they pass plain milliseconds, and each call compares with the
 * instant stored by the call before, so the order of calls matters.
 */
#include "ansi/time_diff.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace brevanta::ansi {
namespace {

// Runs a test in a fixed zone with daylight saving time, and gives the process its own
// zone back afterwards.
class InBerlinTime : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string before setenv runs, since the pointer from getenv may no longer be
        // valid once the variable changes.
        if (const char* zone = std::getenv("TZ")) saved_zone_ = zone;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    void TearDown() override {
        // A variable that was unset has to be removed again; setting it to an empty text would be
        // a different state. The tzset afterwards makes the C library take up the restored zone.
        if (saved_zone_) {
            ::setenv("TZ", saved_zone_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> saved_zone_;
};

// tm counts years from 1900 and months from 0, so December 2026 becomes 126 and 11. timegm reads
// the fields as UTC whatever TZ says, and the cast comes before the multiplication so that it is
// done in 64 bits.
std::int64_t utc_ms(int year, int month, int day, int hour, int minute, int second, int ms) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return static_cast<std::int64_t>(::timegm(&fields)) * 1000 + ms;
}

TEST_F(InBerlinTime, ParsesRecordStampsAsLocalTime) {
    struct Case {
        std::string stamp;
        std::optional<std::int64_t> ms;
    };
    // Berlin is one hour ahead of UTC in December and two in July, so 08:01 becomes 07:01 and
    // 12:00 becomes 10:00. The fraction is read as decimal places and cut, not rounded: ".5" is
    // 500 ms and ".123999" is 123 ms. Input that does not fit entirely, such as one with a
    // trailing blank, gives no value.
    const std::vector<Case> cases{
        {"2026-12-16 08:01:02.345", utc_ms(2026, 12, 16, 7, 1, 2, 345)},
        {"2026-07-01 12:00:00.000", utc_ms(2026, 7, 1, 10, 0, 0, 0)},
        {"2026-12-16 08:01:02", utc_ms(2026, 12, 16, 7, 1, 2, 0)},
        {"2026-12-16 08:01:02.5", utc_ms(2026, 12, 16, 7, 1, 2, 500)},
        {"2026-12-16 08:01:02.123999", utc_ms(2026, 12, 16, 7, 1, 2, 123)},
        {"2028-02-29 00:00:00.000", utc_ms(2028, 2, 28, 23, 0, 0, 0)},
        // Clocks set back: 02:30 happens twice, the earlier (summer time) instant counts.
        {"2026-10-25 02:30:00.000", utc_ms(2026, 10, 25, 0, 30, 0, 0)},
        // Clocks set forward: 02:30 never happens.
        {"2026-03-29 02:30:00.000", std::nullopt},
        {"", std::nullopt},
        {"2026-12-16T08:01:02.345", std::nullopt},
        {"2026-12-16 08:01:02.", std::nullopt},
        {"2026-12-16 08:01:02.345 ", std::nullopt},
        {"2026-13-01 00:00:00.000", std::nullopt},
        {"2026-02-29 00:00:00.000", std::nullopt},
        {"2026-04-31 00:00:00.000", std::nullopt},
        {"2026-12-16 24:00:00.000", std::nullopt},
        {"2026-12-16 08:60:00.000", std::nullopt},
        {"2026-12-16 08:01:02.3a5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        EXPECT_EQ(parse_datatime(c.stamp), c.ms);
    }
}

TEST_F(InBerlinTime, FormattedStampReadsBackToTheMillisecond) {
    const auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(utc_ms(2026, 12, 16, 7, 1, 2, 45)));
    // 45 ms must be padded to ".045"; written as ".45" it would read back as 450 ms.
    EXPECT_EQ(format_datatime(time), "2026-12-16 08:01:02.045");
    const auto now = std::chrono::system_clock::now();
    // The clock may tick finer than a millisecond, so the expected value is cut to whole
    // milliseconds, as the stamp is.
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    EXPECT_EQ(parse_datatime(format_datatime(now)), now_ms);
}

// The last two instants are an hour apart but both give the text 02:30:00.005. Reading that text
// back yields the earlier one, so for the second the result would be 3,600,000 ms off.
TEST_F(InBerlinTime, ARecordStampIsTheFormattedTimeAndItsInstantAcrossSeconds) {
    // Across a second boundary and the night the clocks go back, when 02:30 happens twice.
    const std::int64_t cases[] = {utc_ms(2026, 12, 16, 7, 1, 2, 999), utc_ms(2026, 12, 16, 7, 1, 3, 0),
                                  utc_ms(2026, 10, 25, 0, 30, 0, 5), utc_ms(2026, 10, 25, 1, 30, 0, 5)};
    for (const auto ms : cases) {
        const auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
        const auto stamp = stamp_record(time);
        EXPECT_EQ(stamp.datatime, format_datatime(time)) << ms;
        EXPECT_EQ(stamp.unix_ms, ms) << "the instant comes from the clock, not from reading the text back";
    }
}

// A stored 0 means that there was no record yet, hence the empty first answer. Each call stores
// its own time, even one that goes backwards: the +62.000 is measured from 1'001'229, not from the
// later 1'001'234.
TEST(AnsiTimeDiff, FirstRecordHasNoDifferenceThenSignedSeconds) {
    std::atomic<std::int64_t> last_ms{0};
    EXPECT_EQ(compute_time_diff(1'000'000, last_ms), "");
    EXPECT_EQ(compute_time_diff(1'001'234, last_ms), "+1.234");
    EXPECT_EQ(compute_time_diff(1'001'234, last_ms), "+0.000");
    EXPECT_EQ(compute_time_diff(1'001'229, last_ms), "-0.005");
    EXPECT_EQ(compute_time_diff(1'063'229, last_ms), "+62.000");
    EXPECT_EQ(last_ms.load(), 1'063'229);
}

TEST(AnsiTimeDiff, ProcessWideTimeIsSharedByEveryCaller) {
    const std::int64_t base = 1'800'000'000'000;
    // The result is ignored because an earlier caller in the same process may already have set the
    // shared time; the call only puts it at a known value.
    compute_time_diff(base);
    EXPECT_EQ(compute_time_diff(base + 7), "+0.007");
    EXPECT_EQ(compute_time_diff(base), "-0.007");
}

}  // namespace
}  // namespace brevanta::ansi
