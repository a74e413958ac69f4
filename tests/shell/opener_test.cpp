// The opener tries its launchers in turn until one opens the target, whatever way the one
// before failed; stand-in launchers record what they were given.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/opener.hpp"
#include "support/temp_folder.hpp"

namespace zelvoft {
namespace {

// co_spawn only queues the coroutine; io.run() carries it out and returns once no work is left.
// That is why get() comes after it: asked earlier on this same thread, the future would block for
// good.
Result<void> open_with(std::vector<std::vector<std::string>> launchers, const std::string& target) {
    boost::asio::io_context io;
    OpenerSettings settings;
    settings.launchers = std::move(launchers);
    auto outcome = boost::asio::co_spawn(io, open_with_default_handler(target, settings), boost::asio::use_future);
    io.run();
    return outcome.get();
}

TEST(Opener, TriesTheNextLauncherWhateverWayTheFirstFailed) {
    test::TempFolder folder;
    const auto record = folder.path() / "opened";
    // Records its target ($0 of the script) in the file.
    const std::vector<std::string> recorder{"sh", "-c", "echo \"$0\" >> '" + record.string() + "'"};
    // The target is added after the launcher's own words, so "sh -c script target" sees it as $0.
    struct Case {
        const char* name;
        std::vector<std::string> first;
        bool second_runs;
    };
    const Case cases[] = {
        {"first exits with a failure", {"sh", "-c", "exit 2"}, true},
        {"first cannot start", {"no-such-launcher-here"}, true},
        {"first is killed", {"sh", "-c", "kill -9 $$"}, true},
        {"first opens it", {"true"}, false},
    };
    for (const auto& c : cases) {
        // The recorder appends, so a line left by the case before would be counted for this one.
        std::filesystem::remove(record);
        // The space shows that the target travels as one argument: split there, $0 would end at
        // "/a".
        const auto opened = open_with({c.first, recorder}, "https://example.invalid/a b");
        EXPECT_TRUE(opened.ok()) << c.name << ": " << opened.error();
        EXPECT_EQ(test::read_text_file(record), c.second_runs ? "https://example.invalid/a b\n" : "") << c.name;
    }
}

TEST(Opener, ReportsTheLastLaunchersFailureWhenNoneOpensTheTarget) {
    // Both launchers fail, with different statuses, so the text tells which failure is reported:
    // the 3 of the second.
    const auto failed = open_with({{"false"}, {"sh", "-c", "exit 3"}}, "x");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "sh exited with status 3");
}

}  // namespace
}  // namespace zelvoft
