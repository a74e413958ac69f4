/*
 * Decides whether pages may be composited with GL by gathering the environment's facts into one
 * struct and judging that struct separately, so the rule itself reads nothing from the machine.
 */
#include "shell/gtk/rendering_choice.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace zelvoft {
namespace {

// The values that Mesa reads as true; anything else leaves hardware GL on.
bool asks_for_software(std::string_view value) {
    constexpr std::array kTrue{std::string_view("1"), std::string_view("true"), std::string_view("y"),
                               std::string_view("yes")};
    return std::ranges::any_of(kTrue, [value](std::string_view word) {
        // The lengths must agree as well, and only the value is lowered: "TRUE" matches "true",
        // while "1 " matches nothing.
        return std::ranges::equal(value, word, [](char left, char right) {
            return std::tolower(static_cast<unsigned char>(left)) == right;
        });
    });
}

}  // namespace

bool may_composite_with_gl(const RenderingEnvironment& environment) {
    return environment.has_gpu_render_node && !asks_for_software(environment.libgl_always_software);
}

RenderingEnvironment current_rendering_environment(const std::filesystem::path& dri_folder) {
    RenderingEnvironment environment;
    if (const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE")) environment.libgl_always_software = software;
    std::error_code error;
    // With the error code given, a folder that cannot be opened yields an empty range, so the flag
    // stays false.
    for (const auto& entry : std::filesystem::directory_iterator(dri_folder, error)) {
        if (entry.path().filename().string().starts_with("renderD")) environment.has_gpu_render_node = true;
    }
    return environment;
}

}  // namespace zelvoft
