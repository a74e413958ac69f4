#pragma once
// Writes every registered declaration to a folder, one file per type named after it
// ("CommandData.ts"), so the front end's own declarations can be checked against them.
#include <cstddef>
#include <filesystem>

#include "base/result.hpp"

namespace zelvoft::declared {

// Creates the folder when needed and answers how many files it wrote; a file that cannot be
// written fails the whole run with the path and the system's reason.
Result<std::size_t> write_declaration_files(const std::filesystem::path& folder);

}  // namespace zelvoft::declared
