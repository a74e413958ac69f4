#pragma once
// The application's per-user folders on Linux, named after the application identifier:
// logs under $XDG_DATA_HOME, configuration under $XDG_CONFIG_HOME (the usual defaults when
// unset). Windows keeps app data and app configuration in one folder; both map to the
// configuration folder here.
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace zelvoft {

class AppFolders {
public:
    AppFolders(std::string identifier, std::filesystem::path executable_dir);

    Result<std::filesystem::path> log_dir() const;
    Result<std::filesystem::path> config_dir() const;
    Result<std::filesystem::path> app_data_dir() const { return config_dir(); }
    // Where the web view keeps local storage across restarts.
    Result<std::filesystem::path> web_data_dir() const;
    // The installation's resource folder: the folder that holds the executable.
    Result<std::filesystem::path> resource_dir() const;

    const std::string& identifier() const { return identifier_; }

private:
    Result<std::filesystem::path> xdg_dir(const char* variable, const char* home_default) const;

    std::string identifier_;
    std::filesystem::path executable_dir_;
};

// The folder that holds the running executable.
std::filesystem::path executable_dir();

}  // namespace zelvoft
