/*
 * Cuts a window's size and its optional minimum to the work area, width and height separately:
 * 1400×900 on a 1280×1000 area becomes 1280×900.
 */
#include "shell/window_fit.hpp"

#include <algorithm>

namespace zelvoft {
namespace {

WindowSize within(const WindowSize& size, const WindowSize& area) {
    return WindowSize{std::min(size.width, area.width), std::min(size.height, area.height)};
}

}  // namespace

FittedWindowSize fit_to_work_area(const WindowSize& size, const std::optional<WindowSize>& minimum,
                                  const WindowSize& work_area) {
    if (work_area.width <= 0 || work_area.height <= 0) return {size, minimum};
    FittedWindowSize fitted{within(size, work_area), std::nullopt};
    // An absent minimum stays absent; a present one is cut by the same rule, so it cannot exceed
    // the area either.
    if (minimum) fitted.minimum = within(*minimum, work_area);
    return fitted;
}

}  // namespace zelvoft
