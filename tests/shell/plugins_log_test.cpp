/*
 * Tests how log lines sent by the pages reach the log file. The fixture installs a file target in
 * a temporary folder, the tests send lines through the app's log command and then read the whole
 * file back. The checks look for the end of each line's prefix, beginning at "][", so the time in
 * front of it does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/log/log_line.hpp"
#include "plugins_fixture.hpp"
#include "base/log/log.hpp"
#include "support/temp_folder.hpp"

namespace zelvoft::test {
namespace {

class PluginLog : public ::testing::Test {
protected:
    PluginLog() {
        log::install_file_target({.folder = folder.path(), .file_name = "today.log", .formatter = format_log_line});
    }
    // The target belongs to the whole process, so it has to go before the next test installs its
    // own. This body runs before the members are destroyed, while the folder still exists.
    ~PluginLog() override { log::remove_file_targets(); }

    TempFolder folder;
    PluginsFixture app;
};

TEST_F(PluginLog, PageLinesLandInTheFileWithoutTheirTarget) {
    const auto answer = app.invoke("plugin:log|log", Json{{"level", 5},
                                                          {"message", "Update check failed: offline"},
                                                          {"location", "error@http://127.0.0.1/assets/index.js:1:2"}});
    ASSERT_TRUE(answer.resolved) << answer.value;
    // A line below the file's level is dropped without an error: the call resolves, and the text
    // is looked for in vain further down.
    EXPECT_TRUE(
        app.invoke("plugin:log|log", Json{{"level", 2}, {"message", "debug is below the file's level"}}).resolved);
    EXPECT_TRUE(app.invoke("plugin:log|log", Json{{"level", 3}, {"message", "no location"}}).resolved);

    const auto text = read_text_file(folder.path() / "today.log");
    // A line with a location shows no target after its level, while the one without a location is
    // marked [webview].
    EXPECT_NE(text.find("][ERROR] Update check failed: offline\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("index.js"), std::string::npos) << text;
    EXPECT_EQ(text.find("debug is below"), std::string::npos) << text;
    EXPECT_NE(text.find("][INFO][webview] no location\n"), std::string::npos) << text;

    // A level outside the known ones is an error for the caller, not a line at some default level.
    const auto bad = app.invoke("plugin:log|log", Json{{"level", 9}, {"message", "x"}});
    EXPECT_FALSE(bad.resolved);
}

TEST_F(PluginLog, APageCannotForgeALineWithALineBreak) {
    // Written as it is, this message would make three lines, the second looking like a genuine
    // error entry. The breaks must come out as the visible characters \r and \n, which leaves one
    // real line break in the file.
    const auto forged = "ok\r\n[2025-03-14 09:30:05][ERROR][app_lib::api] forged\nend";
    const auto answer = app.invoke("plugin:log|log", Json{{"level", 3}, {"message", forged}});
    ASSERT_TRUE(answer.resolved) << answer.value;

    const auto text = read_text_file(folder.path() / "today.log");
    EXPECT_NE(text.find("][INFO][webview] ok\\r\\n[2025-03-14 09:30:05][ERROR][app_lib::api] forged\\nend\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST_F(PluginLog, EveryLocationOfThePageSharesOneLogger) {
    for (int number = 1; number <= 50; ++number) {
        const auto location = "info@http://127.0.0.1/assets/index.js:" + std::to_string(number) + ":1";
        const Json line{{"level", 3}, {"message", "x"}, {"location", location}};
        ASSERT_TRUE(app.invoke("plugin:log|log", line).resolved);
        // spdlog::get gives null for a name that is not registered. With a logger for each
        // location, the registry would grow by one entry for every place in the page that logs.
        EXPECT_EQ(spdlog::get("webview:" + location), nullptr) << location;
    }
    const auto text = read_text_file(folder.path() / "today.log");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50) << text;
}

TEST_F(PluginLog, LinesSentTogetherLandInOrderAndABadOneWritesNone) {
    const Json batch{{"lines", Json::array({Json{{"level", 3}, {"message", "first"}, {"location", "a@x:1:1"}},
                                            Json{{"level", 4}, {"message", "second\nline"}},
                                            Json{{"level", 5}, {"message", "third"}}})}};
    const auto answer = app.invoke("plugin:log|log", batch);
    ASSERT_TRUE(answer.resolved) << answer.value;

    // The valid line stands before the bad one, so the batch has to be checked to its end before
    // anything is written; writing along the way would leave "never written" in the file.
    const Json bad{{"lines", Json::array({Json{{"level", 3}, {"message", "never written"}},
                                          Json{{"level", 9}, {"message", "x"}}})}};
    EXPECT_FALSE(app.invoke("plugin:log|log", bad).resolved);
    // The shape is checked as well: "lines" must be a list, and its entries must be objects, not
    // bare texts.
    EXPECT_FALSE(app.invoke("plugin:log|log", Json{{"lines", "not a list"}}).resolved);
    EXPECT_FALSE(app.invoke("plugin:log|log", Json{{"lines", Json::array({Json("text")})}}).resolved);

    const auto text = read_text_file(folder.path() / "today.log");
    const auto first = text.find("][INFO] first\n");
    const auto second = text.find("][WARN][webview] second\\nline\n");
    const auto third = text.find("][ERROR][webview] third\n");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    ASSERT_NE(third, std::string::npos) << text;
    // The positions in the file stand for the order of writing.
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_EQ(text.find("never written"), std::string::npos) << text;
}

}  // namespace
}  // namespace zelvoft::test
