/*
 * Derives the application's folders from the environment and the executable's location. It only
 * computes paths: nothing is created or checked on disk, and the environment is read anew at each
 * call.
 */
#include "shell/folders.hpp"

#include <cstdlib>
#include <system_error>

namespace zelvoft {

AppFolders::AppFolders(std::string identifier, std::filesystem::path executable_dir)
    : identifier_(std::move(identifier)), executable_dir_(std::move(executable_dir)) {}

Result<std::filesystem::path> AppFolders::xdg_dir(const char* variable, const char* home_default) const {
    // An XDG variable counts only when it holds an absolute path.
    if (const char* value = std::getenv(variable); value && value[0] == '/') {
        return std::filesystem::path(value) / identifier_;
    }
    // With the variable unset, HOME "/home/u" and identifier "app", the data folder is
    // "/home/u/.local/share/app". A missing or relative HOME is an error, so no path depends on
    // the working directory.
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return fail("unknown path");
    return std::filesystem::path(home) / home_default / identifier_;
}

Result<std::filesystem::path> AppFolders::log_dir() const {
    auto data = xdg_dir("XDG_DATA_HOME", ".local/share");
    if (!data) return data;
    return data.value() / "logs";
}

Result<std::filesystem::path> AppFolders::config_dir() const { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> AppFolders::web_data_dir() const {
    auto data = xdg_dir("XDG_DATA_HOME", ".local/share");
    if (!data) return data;
    return data.value() / "webdata";
}

Result<std::filesystem::path> AppFolders::resource_dir() const {
    // An empty path is what executable_dir() gives on failure; here it becomes an error.
    if (executable_dir_.empty()) return fail("unknown path");
    return executable_dir_;
}

std::filesystem::path executable_dir() {
    std::error_code error;
    // The overload with an error code reports an unreadable link without throwing.
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

}  // namespace zelvoft
