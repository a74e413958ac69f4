/*
 * Sets up the configuration folder and fills its "resources" folder from the installation.
 * init_app_resources copies into a staging folder beside the target and renames it at the end, so
 * the presence of the target means that a copy was completed or the folder was already there.
 * copy_dir_recursive does the copying, stops at the first error and returns it. Filesystem errors
 * are collected in error codes and turned into failures that name the path.
 */
#include "desktop/app_resources.hpp"

#include <fmt/format.h>

#include <random>
#include <system_error>

#include "base/json.hpp"
#include "base/log/log.hpp"

namespace zelvoft {
namespace fs = std::filesystem;
namespace {

auto logger() { return log::target("app_lib::desktop"); }

// The path between double quotes with backslashes, quotes and control characters escaped.
std::string quoted(const fs::path& path) { return Json(path.string()).dump(-1, ' ', false, Json::error_handler_t::replace); }

Failure filesystem_failure(const std::error_code& error, const fs::path& path) {
    return fail(fmt::format("{}: {}", error.message(), path.string()));
}

// A fresh sibling of the target to copy into, so that a failed copy never leaves a partial
// "resources" folder behind that later starts would take for complete.
fs::path staging_sibling(const fs::path& target) {
    // For a target named "resources" and the random value 0xbeef this gives
    // ".resources.partial-0000beef". Sharing the parent folder lets the later rename work as a
    // move within one folder.
    std::random_device random;
    return target.parent_path() / fmt::format(".{}.partial-{:08x}", target.filename().string(), random());
}

}  // namespace

Result<void> copy_dir_recursive(const fs::path& source, const fs::path& target) {
    std::error_code error;
    // A folder that already exists is no error here, so the function can also copy into an
    // existing target.
    fs::create_directories(target, error);
    if (error) return filesystem_failure(error, target);
    fs::directory_iterator entries(source, error);
    if (error) return filesystem_failure(error, source);
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) return filesystem_failure(error, source);
        const auto& entry = *entries;
        const auto destination = target / entry.path().filename();
        // symlink_status does not follow links; with status, a link to a folder would look like a
        // folder and be copied with its contents.
        const auto status = entry.symlink_status(error);
        if (error) return filesystem_failure(error, entry.path());
        if (fs::is_symlink(status)) {
            logger()->warn("Skipping link in resources: {}", entry.path().string());
        } else if (fs::is_directory(status)) {
            if (auto copied = copy_dir_recursive(entry.path(), destination); !copied) return copied;
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(entry.path(), destination, fs::copy_options::overwrite_existing, error);
            if (error) return filesystem_failure(error, entry.path());
        } else {
            logger()->warn("Skipping special file in resources: {}", entry.path().string());
        }
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops and the error
    // is seen only here. Without this check a partly read folder would count as copied.
    if (error) return filesystem_failure(error, source);
    return {};
}

Result<void> init_app_resources(const AppFolders& folders) {
    const auto config_dir = folders.config_dir();
    if (!config_dir) return fail(config_dir.error());
    std::error_code error;
    if (!fs::exists(config_dir.value(), error)) {
        fs::create_directories(config_dir.value(), error);
        if (error) return filesystem_failure(error, config_dir.value());
        logger()->info("Created config directory: {}", config_dir.value().string());
    }

    const auto resource_dir = folders.resource_dir();
    if (!resource_dir) return fail(resource_dir.error());
    const auto source = resource_dir.value() / "resources";
    const auto target = config_dir.value() / "resources";
    // An installation without bundled resources is no failure: the start goes on with just the
    // configuration folder.
    if (!fs::exists(source, error)) {
        logger()->warn("Bundled resources directory not found: {}", source.string());
        return {};
    }
    // Existence alone decides, so files the user changed there are kept and newer bundled ones are
    // not brought in.
    if (fs::exists(target, error)) {
        logger()->info("Resources directory already exists at {}, skipping copy.", quoted(target));
        return {};
    }

    logger()->info("Resources directory not found! Copying full resources folder from {} to {}", quoted(source),
                   quoted(target));
    const auto staging = staging_sibling(target);
    auto copied = copy_dir_recursive(source, staging);
    if (copied) {
        // The target appears under its final name only now, with the copy complete; an interrupted
        // copy leaves just the staging folder, and the next start copies again.
        fs::rename(staging, target, error);
        if (error) copied = filesystem_failure(error, target);
    }
    if (!copied) {
        // The failure text is already held in copied, so reusing error for the removal does not
        // lose it. A removal that fails is not reported.
        fs::remove_all(staging, error);
        logger()->error("Failed to copy resources directory: {}", copied.error());
        return copied;
    }
    return {};
}

}  // namespace zelvoft
