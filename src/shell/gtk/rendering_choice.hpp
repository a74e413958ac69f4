#pragma once
// Whether WebKit may composite its pages with OpenGL. Without a GPU, GL is Mesa's software
// renderer, and compositing through it costs each window about 0.7 s before its first frame
// (measured by bench/first_start_bench.cpp) while gaining nothing: WebKit's own software
// painting is then faster. A machine without a GPU render node, or a run that asks for
// software GL, therefore paints without compositing.
#include <filesystem>
#include <string_view>

namespace zelvoft {

struct RenderingEnvironment {
    // The value of LIBGL_ALWAYS_SOFTWARE, empty when unset.
    std::string_view libgl_always_software;
    bool has_gpu_render_node = false;
};

bool may_composite_with_gl(const RenderingEnvironment& environment);

// What this machine and process offer: the environment variable and /dev/dri/renderD*.
RenderingEnvironment current_rendering_environment(const std::filesystem::path& dri_folder = "/dev/dri");

}  // namespace zelvoft
