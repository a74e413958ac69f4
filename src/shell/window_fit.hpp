#pragma once
// A window's size and minimum as they fit the monitor it opens on. A window larger than the
// monitor's work area (the screen less panels and docks) would open with its edge off screen
// and could not be shrunk to fit, so both are cut to the work area; a window that fits keeps
// its defined size.
#include <optional>

#include "shell/app_context.hpp"

namespace zelvoft {

struct FittedWindowSize {
    WindowSize size;
    std::optional<WindowSize> minimum;
};

// A work area without width or height is unknown (no monitor yet): the sizes stay as defined.
FittedWindowSize fit_to_work_area(const WindowSize& size, const std::optional<WindowSize>& minimum,
                                  const WindowSize& work_area);

}  // namespace zelvoft
