/*
 * Tests whether web pages may be composited with GL and how a GPU is recognised in a device
 * folder. Both functions take their inputs as arguments, so the cases do not depend on the
 * hardware or environment of the machine that runs them.
 */
#include <gtest/gtest.h>
#include <fstream>

#include "shell/gtk/rendering_choice.hpp"
#include "support/temp_folder.hpp"

namespace zelvoft {
namespace {

TEST(RenderingChoice, PagesCompositeWithGlOnlyOnAGpuThatIsNotTurnedOff) {
    struct Case {
        const char* libgl_always_software;
        bool render_node;
        bool composite;
    };
    // The first two rows of values leave the choice to the render node or switch GL off; in the
    // last row the missing node alone decides.
    const Case cases[] = {
        {"", true, true},      {"0", true, true},    {"false", true, true}, {"no", true, true},
        {"1", true, false},    {"true", true, false}, {"YES", true, false}, {"y", true, false},
        {"", false, false},    {"0", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(may_composite_with_gl({c.libgl_always_software, c.render_node}), c.composite)
            << "LIBGL_ALWAYS_SOFTWARE=" << c.libgl_always_software << " render node " << c.render_node;
    }
}

TEST(RenderingChoice, ARenderNodeIsAGpu) {
    test::TempFolder dri;
    EXPECT_FALSE(current_rendering_environment(dri.path() / "missing").has_gpu_render_node);
    std::filesystem::create_directory(dri.path() / "by-path");
    std::ofstream(dri.path() / "card0").put('\0');
    EXPECT_FALSE(current_rendering_environment(dri.path()).has_gpu_render_node);
    // The folder now differs from the refused one by this single file, so the render node makes
    // the difference.
    std::ofstream(dri.path() / "renderD128").put('\0');
    EXPECT_TRUE(current_rendering_environment(dri.path()).has_gpu_render_node);
}

}  // namespace
}  // namespace zelvoft
