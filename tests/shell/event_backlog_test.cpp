// A page's backlog of events: what a page that falls behind loses, what it is told, and what the
// log says of it.
#include <gtest/gtest.h>

#include <regex>

#include "shell/event_backlog.hpp"
#include "support/log_capture.hpp"

namespace zelvoft {
namespace {

void push_events(EventBacklog& backlog, int count) {
    for (int i = 0; i < count; ++i) backlog.push(std::string(100, 'e'));
}

std::vector<std::string> loss_lines(const test::LogCapture& log) {
    std::vector<std::string> found;
    for (const auto& line : log.lines()) {
        if (line.find("[app_lib::events] a test page") != std::string::npos) found.push_back(line);
    }
    return found;
}

// A page that stays behind over many takes is logged once, when it has caught up or left, with
// what it missed in all; the page itself is told at each take what it missed since the last.
TEST(EventBacklog, ALossIsLoggedOncePerEpisodeWithItsCountAndToldToThePageAtEachTake) {
    test::LogCapture log;
    {
        EventBacklog backlog(1000, "a test page");
        // Ten events fit; two are taken each time.
        push_events(backlog, 30);
        EXPECT_EQ(backlog.take(200).dropped, 20u);
        push_events(backlog, 10);
        EXPECT_EQ(backlog.take(200).dropped, 8u);
        EXPECT_TRUE(loss_lines(log).empty()) << "still behind: the episode goes on";
        const auto rest = backlog.take(1 << 20);
        EXPECT_EQ(rest.dropped, 0u);
        EXPECT_EQ(rest.messages.size(), 8u);
        ASSERT_EQ(loss_lines(log).size(), 1u);
        EXPECT_TRUE(std::regex_search(loss_lines(log)[0],
                                      std::regex(R"(\[WARN\]\[app_lib::events\] a test page fell over 1000 bytes behind and missed 28 events in \d+ ms$)")))
            << loss_lines(log)[0];

        push_events(backlog, 15);
        EXPECT_EQ(loss_lines(log).size(), 1u);
    }
    // The page left while behind: the second episode ends with it.
    const auto lines = loss_lines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("missed 5 events"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace zelvoft
