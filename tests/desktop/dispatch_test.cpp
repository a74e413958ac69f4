/*
 * Calls the desktop commands by name with JSON arguments through AppFixture and checks the Answer
 * that comes back: resolved with a value, or rejected with a text. Commands that change something
 * are also checked by their effect, on the auto-detect session counter, the recorded window
 * operations or the log. The argument tests go round the dispatcher and read a single value
 * through CommandArgs, which pins the exact rejection texts.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "base/command_args.hpp"
#include "desktop/command_table.hpp"
#include "serial/auto_detect_session.hpp"
#include "support/app_fixture.hpp"
#include "support/log_capture.hpp"

namespace zelvoft {
namespace {

using test::Answer;

// The names miss a real command by a capital, a trailing space or an extra letter, so the lookup
// must neither trim nor fold case. The rejection repeats the name as it was given.
TEST(Dispatch, KnowsExactlyTheApplicationsCommandsByExactName) {
    test::AppFixture fixture;
    for (const std::string name : {"Get_platform", "get_platform ", "get_platformx", "nope", "plugin"}) {
        const Answer answer = fixture.invoke(name);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, "Command " + name + " not found");
    }
    // Has to be raised or lowered with every command added or removed.
    EXPECT_EQ(command_table().size(), 34u);
}

TEST(Dispatch, GetPlatformAnswersWindowsWithAnyArguments) {
    test::AppFixture fixture;
    // The last two cases differ: a JSON null is an argument value, while the empty optional means
    // that no JSON was passed at all.
    for (const auto& arguments : {std::optional<Json>(Json::object()), std::optional<Json>(Json{{"x", 1}}),
                                  std::optional<Json>(Json(nullptr)), std::optional<Json>()}) {
        const Answer answer = fixture.invoke("get_platform", arguments);
        EXPECT_TRUE(answer.resolved);
        EXPECT_EQ(answer.value, "windows");
    }
}

TEST(Dispatch, CancelAutoDetectMovesTheSessionOnAndLogsIt) {
    test::LogCapture log;
    test::AppFixture fixture;
    // The counter is shared by the whole process, so the test compares with its starting value.
    // From 5, for example, the two calls log sessions 6 and 7, although no detection is running.
    const auto before = brevanta::serial::auto_detect_session().load();
    EXPECT_EQ(fixture.invoke("cancel_serial_auto_detect").value, nullptr);
    EXPECT_EQ(fixture.invoke("cancel_serial_auto_detect").value, nullptr);
    EXPECT_EQ(brevanta::serial::auto_detect_session().load(), before + 2);
    EXPECT_TRUE(log.has_line_ending(fmt::format("[INFO][app_lib::api] serial auto-detect canceled: session={}", before + 1)));
    EXPECT_TRUE(log.has_line_ending(fmt::format("[INFO][app_lib::api] serial auto-detect canceled: session={}", before + 2)));
}

TEST(Dispatch, WindowStartShowsMainClosesTheSplashAndLogs) {
    test::LogCapture log;
    test::AppFixture fixture;
    ASSERT_TRUE(fixture.windows().exists("waiting_window"));
    EXPECT_FALSE(fixture.windows().is_visible("main"));
    const Answer answer = fixture.invoke("window_start");
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_TRUE(fixture.windows().is_visible("main"));
    EXPECT_FALSE(fixture.windows().exists("waiting_window"));
    EXPECT_TRUE(log.has_line_ending("[INFO][app_lib::api] start......"));
    // Again, with the splash already gone: harmless.
    EXPECT_EQ(fixture.invoke("window_start").value, nullptr);
    // Only the first two operations are compared, since the second window_start may have added
    // more. Main must be shown before the splash closes, so there is no moment without a window.
    const auto operations = fixture.windows().operations();
    ASSERT_GE(operations.size(), 2u);
    EXPECT_EQ(operations[0], "show main");
    EXPECT_EQ(operations[1], "close waiting_window");
}

TEST(Dispatch, FolderCommandsAnswerTheXdgFolders) {
    test::AppFixture fixture;
    EXPECT_EQ(fixture.invoke("get_log_dir").value,
              (fixture.home() / "data/com.quorvenda.zelvoft.windows/logs").string());
    EXPECT_EQ(fixture.invoke("get_config_dir").value, (fixture.home() / "config/com.quorvenda.zelvoft.windows").string());
}

TEST(Dispatch, FolderCommandsRejectWithTheShellsTextWhenTheFolderIsUnknown) {
    test::AppFixture fixture;
    // Copied into a string because the pointer from getenv need not stay valid once the variable
    // is removed.
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    // Both variables have to go: without XDG_CONFIG_HOME the configuration folder is
    // conventionally found below HOME.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    const Answer get = fixture.invoke("get_config_dir");
    const Answer open = fixture.invoke("open_config_dir_native");
    // HOME is put back before the checks, so a failing one cannot leave the variable missing.
    setenv("HOME", home.c_str(), 1);
    EXPECT_FALSE(get.resolved);
    EXPECT_EQ(get.value, "unknown path");
    EXPECT_EQ(open.value, get.value);
}

// The argument rules every command shares.
struct ArgCase {
    const char* label;
    std::optional<Json> arguments;
    std::string expected;  // the rejection, or "" when the value reads
};

// Turns the outcome into text so that a case fits on one line: the ArgError's message, or an empty
// string when the value reads. Other exceptions pass through and fail the test.
template <class T>
std::string read_failure(const std::optional<Json>& arguments, bool required) {
    const CommandArgs args("some_command", arguments);
    try {
        if (required) {
            (void)args.required<T>("value");
        } else {
            (void)args.optional<T>("value");
        }
        return "";
    } catch (const ArgError& error) {
        return error.what();
    }
}

TEST(CommandArgs, RejectionTexts) {
    const std::string prefix = "invalid args `value` for command `some_command`: ";
    EXPECT_EQ(read_failure<std::string>(Json::object(), true), prefix + "command some_command missing required key value");
    EXPECT_EQ(read_failure<std::string>(std::nullopt, true),
              prefix + "command some_command expected a value for key value but the IPC call used a bytes payload");
    EXPECT_EQ(read_failure<std::string>(Json{{"value", nullptr}}, true), prefix + "invalid type: null, expected a string");
    EXPECT_EQ(read_failure<std::string>(Json{{"value", 5}}, true), prefix + "invalid type: integer `5`, expected a string");
    EXPECT_EQ(read_failure<bool>(Json{{"value", "true"}}, true), prefix + "invalid type: string \"true\", expected a boolean");
    // A whole number outside the range is an invalid value, while 1.5 for u32 is an invalid type.
    // For u16 the border lies between 65535, which reads, and 65536, which does not.
    EXPECT_EQ(read_failure<std::uint8_t>(Json{{"value", 300}}, true), prefix + "invalid value: integer `300`, expected u8");
    EXPECT_EQ(read_failure<std::uint32_t>(Json{{"value", -1}}, true), prefix + "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(read_failure<std::uint32_t>(Json{{"value", 1.5}}, true),
              prefix + "invalid type: floating point `1.5`, expected u32");
    EXPECT_EQ(read_failure<std::uint16_t>(Json{{"value", 65536}}, true), prefix + "invalid value: integer `65536`, expected u16");
    // The message names the faulty element and the element type, but not its position in the list.
    EXPECT_EQ(read_failure<std::vector<std::uint32_t>>(Json{{"value", Json::array({1, "x"})}}, true),
              prefix + "invalid type: string \"x\", expected u32");
    EXPECT_EQ(read_failure<std::uint16_t>(Json{{"value", 65535}}, true), "");
    // Optional arguments: absent or null give none; a snake_case spelling counts as absent.
    EXPECT_EQ(read_failure<std::uint32_t>(Json::object(), false), "");
    EXPECT_EQ(read_failure<std::uint32_t>(Json{{"value", nullptr}}, false), "");
    // The key differs in case, so its -3 is never looked at. Under the right key, in the next
    // check, the same number is rejected even though the argument is optional.
    EXPECT_EQ(read_failure<std::uint32_t>(Json{{"Value", -3}}, false), "");
    EXPECT_EQ(read_failure<std::uint32_t>(Json{{"value", -3}}, false), prefix + "invalid value: integer `-3`, expected u32");
}

// Eight threads make 50 calls each, alternating between window_start and get_platform, so 400
// resolved answers are expected. A lost answer or a rejection lowers the count.
TEST(Dispatch, EveryCallGetsExactlyOneAnswerEvenUnderLoad) {
    test::AppFixture fixture;
    std::vector<std::thread> callers;
    std::atomic<int> answered{0};
    for (int caller = 0; caller < 8; ++caller) {
        callers.emplace_back([&] {
            for (int call = 0; call < 50; ++call) {
                const Answer answer = fixture.invoke(call % 2 ? "get_platform" : "window_start");
                if (answer.resolved) ++answered;
            }
        });
    }
    // Joining first makes the count final before it is read.
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(answered.load(), 400);
}

}  // namespace
}  // namespace zelvoft
