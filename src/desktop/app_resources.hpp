#pragma once
// Prepares the per-user configuration folder: created when missing, and on the first start
// given a copy of the installation's "resources" folder. The copy is never refreshed.
#include <filesystem>

#include "shell/folders.hpp"
#include "base/result.hpp"

namespace zelvoft {

Result<void> init_app_resources(const AppFolders& folders);

// Copies the folder with everything below it: folders and regular files only; links are
// skipped with a warning, so nothing outside the source is ever copied in.
Result<void> copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace zelvoft
