#pragma once
// Where the file-system commands may go. A path is first made absolute and normalised with
// its links resolved, so neither ".." nor a link can lead it out of the folder a scope names;
// only then is it matched. A file the user picked in a dialog is allowed by its exact path.
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell/folders.hpp"
#include "base/json.hpp"
#include "shell/plugins/access_grants.hpp"
#include "base/result.hpp"

namespace zelvoft::plugins {

// The folders that the variables of path patterns stand for ("$APPDATA", "$APPCONFIG", ...).
class FolderVariables {
public:
    explicit FolderVariables(const AppFolders& folders);

    // The normalised folder of a variable name without "$"; fails for an unknown or
    // unavailable one.
    Result<std::filesystem::path> folder(const std::string& variable) const;

private:
    std::map<std::string, Result<std::filesystem::path>> folders_;
};

// The per-user folders that AppFolders leaves out: local data and cache.
Result<std::filesystem::path> app_local_data_dir(const AppFolders& folders);
Result<std::filesystem::path> app_cache_dir(const AppFolders& folders);

// Absolute, with "." and ".." removed and every link of its existing part resolved.
Result<std::filesystem::path> normalise_path(const std::filesystem::path& path);

// Matches a normalised path against one pattern: "$VAR" (the folder itself), "$VAR/*" (an
// entry directly inside), "$VAR/**" (anything beneath it at any depth).
bool path_matches(const std::filesystem::path& normalised, const std::string& pattern,
                  const FolderVariables& variables);

// A path is allowed when some "path" entry of the allow list matches and none of the deny list.
bool path_in_scope(const std::filesystem::path& normalised, const CallScope& scope, const FolderVariables& variables);

// The files the user picked in the dialogs during this run.
class PickedPaths {
public:
    void add(const std::filesystem::path& path);
    bool contains(const std::filesystem::path& normalised) const;

private:
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> paths_;
};

}  // namespace zelvoft::plugins
