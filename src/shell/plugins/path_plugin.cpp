// The path plugin: the application's folders and the joining of path elements.
#include <fmt/format.h>

#include "shell/plugins/base_directory.hpp"
#include "shell/plugins/path_scope.hpp"
#include "shell/plugins/plugin_commands.hpp"

namespace zelvoft::plugins {

// The number must be a JSON integer: 11 picks the resource folder, while 11.0 is a floating-point
// value and fails like a number the switch does not list.
Result<std::filesystem::path> base_directory(const AppFolders& folders, const Json& number) {
    const auto unknown = fail(fmt::format("unknown base directory {}", number.dump()));
    if (!number.is_number_integer()) return unknown;
    switch (number.get<std::int64_t>()) {
        case 11:
            return folders.resource_dir();
        case 13:
            return folders.config_dir();
        case 14:
            return folders.app_data_dir();
        case 15:
            return app_local_data_dir(folders);
        case 16:
            return app_cache_dir(folders);
        case 17:
            return folders.log_dir();
        default:
            return unknown;
    }
}

void run_path_command(PluginCall& call) {
    if (call.command == "resolve_directory") {
        const auto* directory = call.arg("directory");
        // A missing "directory" becomes null, which base_directory refuses as "unknown base
        // directory null".
        auto folder = base_directory(call.app.folders(), directory ? *directory : Json(nullptr));
        if (!folder) return call.reject(folder.error());
        const auto path = call.optional_string_arg("path");
        if (!path) return call.reject(path.error());
        if (path.value()) folder.value() /= *path.value();
        // Normalising works on the text alone, without resolving links or asking whether the path
        // exists: `a/../b` under `/d` gives `/d/b`.
        return call.resolve(folder.value().lexically_normal().string());
    }
    if (call.command == "join") {
        const auto* paths = call.arg("paths");
        if (!paths || !paths->is_array()) {
            return call.reject(call.invalid_arg("paths", "expected a list of texts").text);
        }
        std::filesystem::path joined;
        for (const auto& part : *paths) {
            if (!part.is_string()) return call.reject(call.invalid_arg("paths", "expected a list of texts").text);
            // `/=` puts a separator between parts where one is needed; an absolute part replaces
            // what was joined before it.
            joined /= part.get<std::string>();
        }
        // An empty list is accepted and answers with an empty text.
        return call.resolve(joined.lexically_normal().string());
    }
    call.reject_unsupported();
}

}  // namespace zelvoft::plugins
