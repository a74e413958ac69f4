/*
 * Turns the application's folders and the paths given to commands into one normalised form and
 * decides whether a path lies within a scope. FolderVariables resolves its folders once, when it
 * is made. A path has to go through normalise_path before path_matches, path_in_scope or
 * PickedPaths::contains sees it, because these compare paths as they stand, without touching the
 * disk. Picked files are kept apart from the scopes, in a set behind a mutex.
 */
#include "shell/plugins/path_scope.hpp"

#include <cstdlib>

namespace zelvoft::plugins {
namespace fs = std::filesystem;
namespace {

// A failure is passed on and stored as the variable's value, so one unavailable folder only stops
// the patterns that name it.
Result<fs::path> normalised_folder(Result<fs::path> folder) {
    if (!folder) return folder;
    return normalise_path(folder.value());
}

Result<fs::path> under_data_home(const AppFolders& folders) {
    // The log folder sits in the application's folder under the data home.
    auto logs = folders.log_dir();
    if (!logs) return logs;
    // For logs in `/h/app/logs` this gives `/h/app`.
    return logs.value().parent_path();
}

// True when path lies strictly beneath folder.
bool is_beneath(const fs::path& path, const fs::path& folder) {
    // Whole components are compared, so `/a/bc` is not beneath `/a/b`. With the folder `/a/b`, the
    // path `/a/b/c` still has `c` left after the loop and matches; `/a/b` itself has nothing left
    // and does not.
    auto inside = path.begin();
    for (auto part = folder.begin(); part != folder.end(); ++part, ++inside) {
        if (inside == path.end() || *inside != *part) return false;
    }
    return inside != path.end();
}

}  // namespace

Result<fs::path> app_local_data_dir(const AppFolders& folders) { return under_data_home(folders); }

Result<fs::path> app_cache_dir(const AppFolders& folders) {
    // An empty or relative XDG_CACHE_HOME is passed over in favour of `.cache` under HOME.
    if (const char* value = std::getenv("XDG_CACHE_HOME"); value && value[0] == '/') {
        return fs::path(value) / folders.identifier();
    }
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return fail("unknown path");
    return fs::path(home) / ".cache" / folders.identifier();
}

FolderVariables::FolderVariables(const AppFolders& folders) {
    folders_.emplace("APPDATA", normalised_folder(folders.app_data_dir()));
    folders_.emplace("APPCONFIG", normalised_folder(folders.config_dir()));
    folders_.emplace("APPLOCALDATA", normalised_folder(app_local_data_dir(folders)));
    folders_.emplace("APPCACHE", normalised_folder(app_cache_dir(folders)));
    folders_.emplace("APPLOG", normalised_folder(folders.log_dir()));
}

Result<fs::path> FolderVariables::folder(const std::string& variable) const {
    const auto found = folders_.find(variable);
    if (found == folders_.end()) return fail("unknown path variable $" + variable);
    return found->second;
}

Result<fs::path> normalise_path(const fs::path& path) {
    if (!path.is_absolute()) return fail("path must be absolute: " + path.string());
    std::error_code error;
    // Unlike canonical, this accepts a path whose last parts do not exist yet, so a file about to
    // be created can be checked too.
    auto normalised = fs::weakly_canonical(path, error);
    if (error) return fail(path.string() + ": " + error.message());
    // weakly_canonical keeps a trailing separator; "dir/" and "dir" name the same folder.
    if (!normalised.has_filename() && normalised.has_parent_path() && normalised != normalised.root_path()) {
        // `/a/b/` has an empty file name and becomes `/a/b`; the root is left as it is. Without
        // this step the equality tests in path_matches would miss the folder.
        normalised = normalised.parent_path();
    }
    return normalised.lexically_normal();
}

bool path_matches(const fs::path& normalised, const std::string& pattern, const FolderVariables& variables) {
    // Only the three forms of the grants are understood; any other pattern matches nothing.
    if (!pattern.starts_with('$')) return false;
    const auto slash = pattern.find('/');
    const auto folder = variables.folder(pattern.substr(1, slash == std::string::npos ? std::string::npos : slash - 1));
    if (!folder) return false;
    const std::string tail = slash == std::string::npos ? "" : pattern.substr(slash);
    if (tail.empty()) return normalised == folder.value();
    // The second test matters for the root, which is its own parent.
    if (tail == "/*") return normalised.parent_path() == folder.value() && normalised != folder.value();
    if (tail == "/**") return is_beneath(normalised, folder.value());
    return false;
}

bool path_in_scope(const fs::path& normalised, const CallScope& scope, const FolderVariables& variables) {
    const auto matches_any = [&](const std::vector<Json>& entries) {
        for (const auto& entry : entries) {
            const auto pattern = entry.find("path");
            if (pattern != entry.end() && pattern->is_string() &&
                path_matches(normalised, pattern->get<std::string>(), variables)) {
                return true;
            }
        }
        return false;
    };
    // Deny is asked first and wins; a path that no entry names is refused.
    return !matches_any(scope.deny) && matches_any(scope.allow);
}

void PickedPaths::add(const fs::path& path) {
    // Stored in the form that contains expects to be given. A path that cannot be normalised is
    // dropped without a report, so it does not count as picked.
    const auto normalised = normalise_path(path);
    if (!normalised) return;
    std::lock_guard lock(mutex_);
    paths_.insert(normalised.value());
}

bool PickedPaths::contains(const fs::path& normalised) const {
    std::lock_guard lock(mutex_);
    return paths_.contains(normalised);
}

}  // namespace zelvoft::plugins
