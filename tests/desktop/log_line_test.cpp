/*
 * Checks the text that format_log_line gives a log line and what KeepOneFileSink does with its
 * file around a size limit. The formatter tests compare returned strings. The sink tests may first
 * fill a file to a chosen size, then log through write_lines and look at what the file holds; each
 * write_lines call stands for one program start. Several sizes sit right at the limit of 40,000
 * bytes, where a single byte decides between appending and beginning again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "base/log/log_line.hpp"
#include "base/log/keep_one_file_sink.hpp"
#include "support/temp_folder.hpp"

namespace zelvoft {
namespace {

struct LineCase {
    log::Level level;
    std::string target;
    std::string expected_after_stamp;
};

TEST(LogLine, TargetAndLevelWords) {
    const std::vector<LineCase> cases{
        {log::Level::info, "app_lib::api", "[INFO][app_lib::api] start......"},
        {log::Level::err, "app_lib::desktop", "[ERROR][app_lib::desktop] start......"},
        {log::Level::warn, "brevanta::serial", "[WARN][brevanta::serial] start......"},
        {log::Level::debug, "x", "[DEBUG][x] start......"},
        {log::Level::trace, "x", "[TRACE][x] start......"},
        // Lines from the page leave their target out; only the exact lower-case prefix counts.
        {log::Level::err, "webview:src/main.ts:12", "[ERROR] start......"},
        {log::Level::info, "webview:", "[INFO] start......"},
        {log::Level::info, "webview", "[INFO][webview] start......"},
        {log::Level::info, "Webview:x", "[INFO][Webview:x] start......"},
    };
    for (const auto& [level, target, expected] : cases) {
        const auto line = format_log_line(level, target, "start......");
        // The stamp is the current time here, so only its shape can be checked; the exact value is
        // tested with a fixed moment below.
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\].*)"))) << line;
        // The stamp takes 21 characters: 19 for date and time plus two brackets. What follows must
        // match exactly.
        EXPECT_EQ(line.substr(21), expected) << target;
    }
}

TEST(LogLine, StampIsLocalTimeToTheSecond) {
    std::tm moment{};
    moment.tm_year = 2025 - 1900;
    moment.tm_mon = 2;
    moment.tm_mday = 14;
    moment.tm_hour = 9;
    moment.tm_min = 30;
    moment.tm_sec = 5;
    // A negative value lets mktime work out whether daylight saving applies, so the test holds in
    // any time zone.
    moment.tm_isdst = -1;
    // The extra 999 ms must be cut off, not rounded: the stamp still ends in 05, not 06.
    const auto at = std::chrono::system_clock::from_time_t(std::mktime(&moment)) + std::chrono::milliseconds(999);
    EXPECT_EQ(format_log_line_at(at, log::Level::info, "app_lib::api", "a\nb"),
              "[2025-03-14 09:30:05][INFO][app_lib::api] a\nb");
}

class KeepOneFile : public ::testing::Test {
protected:
    void write_lines(std::size_t limit, const std::vector<std::string>& messages) {
        auto sink = std::make_shared<log::KeepOneFileSink>(file(), limit);
        // Only the message and its line ending reach the file, so the tests can count bytes.
        sink->set_pattern("%v");
        spdlog::logger logger("keep_one", sink);
        for (const auto& message : messages) logger.info(message);
    }
    std::filesystem::path file() const { return folder.path() / "2025-03-14.log"; }

    test::TempFolder folder;
};

TEST_F(KeepOneFile, AppendsAcrossStarts) {
    write_lines(40'000, {"first"});
    write_lines(40'000, {"second"});
    EXPECT_EQ(test::read_text_file(file()), "first\nsecond\n");
}

TEST_F(KeepOneFile, FileAtTheLimitIsBegunAnewAtStart) {
    test::write_text_file(file(), std::string(40'000, 'x'));
    write_lines(40'000, {"fresh"});
    EXPECT_EQ(test::read_text_file(file()), "fresh\n");
}

TEST_F(KeepOneFile, LineThatWouldPassTheLimitStartsANewFile) {
    test::write_text_file(file(), std::string(39'990, 'x'));
    write_lines(40'000, {"0123456789"});  // 11 bytes with its line feed: 40,001
    EXPECT_EQ(test::read_text_file(file()), "0123456789\n");
}

TEST_F(KeepOneFile, LineThatJustFitsIsAppended) {
    // 39,989 bytes plus 11 make exactly 40,000: reaching the limit is allowed, passing it is not.
    test::write_text_file(file(), std::string(39'989, 'x'));
    write_lines(40'000, {"0123456789"});
    EXPECT_EQ(test::read_text_file(file()).size(), 40'000u);
}

TEST_F(KeepOneFile, OverlongLineIsWrittenWholeAndReplacedNextTime) {
    const std::string huge(50'000, 'y');
    write_lines(40'000, {huge});
    EXPECT_EQ(std::filesystem::file_size(file()), huge.size() + 1);
    write_lines(40'000, {"after"});
    EXPECT_EQ(test::read_text_file(file()), "after\n");
}

TEST_F(KeepOneFile, OtherDaysAreUntouched) {
    // Already over the limit, so it would shrink if the sink applied the limit to other files in
    // the folder.
    test::write_text_file(folder.path() / "2025-03-13.log", std::string(45'000, 'z'));
    write_lines(40'000, {"today"});
    EXPECT_EQ(std::filesystem::file_size(folder.path() / "2025-03-13.log"), 45'000u);
}

}  // namespace
}  // namespace zelvoft
