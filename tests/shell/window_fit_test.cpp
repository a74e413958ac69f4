/*
 * Checks how a window's wanted size and its optional minimum are fitted to the work area of a
 * screen. The operators above the tests let GoogleTest compare sizes and print them in failures.
 */
#include <gtest/gtest.h>

#include "shell/window_fit.hpp"

namespace zelvoft {

// Found by the assertions through the type's namespace.
bool operator==(const WindowSize& left, const WindowSize& right) {
    return left.width == right.width && left.height == right.height;
}

void PrintTo(const WindowSize& size, std::ostream* out) { *out << size.width << "x" << size.height; }

namespace {

TEST(WindowFit, TheMainWindowIsCutToTheWorkAreaWhereItDoesNotFitAndKeepsItsSizeWhereItDoes) {
    struct Case {
        const char* screen;
        WindowSize work_area;
        WindowSize size;
        WindowSize minimum;
    };
    // Width and height are limited separately: 1200x820 on a 1366x728 area keeps its width and
    // becomes 1200x728. The minimum shrinks with it, or it would exceed the window. An area of 0x0
    // means no known monitor and changes nothing.
    const Case cases[] = {
        {"1366x768 with a 40 px panel", {1366, 728}, {1200, 728}, {1200, 728}},
        {"1366x768 without panels", {1366, 768}, {1200, 768}, {1200, 768}},
        {"1024x768", {1024, 768}, {1024, 768}, {1024, 768}},
        {"1920x1080", {1920, 1040}, {1200, 820}, {1200, 820}},
        {"exactly the window", {1200, 820}, {1200, 820}, {1200, 820}},
        {"unknown monitor", {0, 0}, {1200, 820}, {1200, 820}},
    };
    for (const auto& c : cases) {
        const auto fitted = fit_to_work_area({1200, 820}, WindowSize{1200, 820}, c.work_area);
        EXPECT_EQ(fitted.size, c.size) << c.screen;
        ASSERT_TRUE(fitted.minimum.has_value()) << c.screen;
        EXPECT_EQ(*fitted.minimum, c.minimum) << c.screen;
    }
}

TEST(WindowFit, AWindowWithoutMinimumGetsNone) {
    const auto fitted = fit_to_work_area({300, 100}, std::nullopt, {1366, 728});
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(fitted.size, (WindowSize{300, 100}));
    EXPECT_FALSE(fitted.minimum.has_value());
}

}  // namespace
}  // namespace zelvoft
