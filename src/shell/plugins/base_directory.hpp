#pragma once
// The folders that pages name by number (the "directory" of the path plugin and the "baseDir"
// option of the file-system plugin): 11 resources, 13 app configuration, 14 app data,
// 15 app local data, 16 app cache, 17 app log.
#include <filesystem>

#include "shell/folders.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace zelvoft::plugins {

Result<std::filesystem::path> base_directory(const AppFolders& folders, const Json& number);

}  // namespace zelvoft::plugins
