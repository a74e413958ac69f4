#pragma once
// The update service: finds a newer release in the JSON manifest at the configured HTTPS
// address, downloads it, checks its minisign signature with the configured public key before
// anything else may use it, and "installs" it. Linux has no installer to run, so installing
// places the verified package in the application's update folder and answers where.
//
// Updates and downloaded packages are handed to the page as numbered resources ("rid"). A check
// that finds an update supersedes what earlier checks handed out: their updates and any package
// left uninstalled (held in memory) are released then, so periodic checks do not pile them up.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "base/json.hpp"
#include "shell/plugins/https_client.hpp"
#include "base/result.hpp"

namespace zelvoft::plugins {

struct UpdaterSettings {
    std::string endpoint;
    // The minisign public key: its text form, or that text Base64-encoded.
    std::string pubkey;
    std::string current_version;
    // The manifest's key for this platform, for example "linux-x86_64".
    std::string target;
    std::filesystem::path update_folder;
    HttpsOptions manifest_fetch;
    HttpsOptions package_fetch;
};

// The manifest key of the platform this program was built for.
std::string updater_target();

class Updater {
public:
    // Receives each progress event of a download: {"event": "Started"|"Progress"|"Finished", "data": {...}}.
    using ProgressSink = std::function<void(const Json& progress)>;

    explicit Updater(UpdaterSettings settings);

    // Null when no newer release exists, else the update record with its rid; a found update
    // releases every earlier resource.
    boost::asio::awaitable<Result<Json>> check();
    // The rid of the verified package.
    boost::asio::awaitable<Result<std::uint64_t>> download(std::uint64_t update_rid, ProgressSink progress);
    // Where the package now lies.
    Result<std::filesystem::path> install(std::uint64_t update_rid, std::uint64_t package_rid);
    // Forgets a resource; false when the rid names none.
    bool close(std::uint64_t rid);

private:
    struct FoundUpdate {
        std::string version;
        std::string url;
        std::string signature;
    };
    struct VerifiedPackage {
        // Shared, so that looking a package up does not copy it.
        std::shared_ptr<const std::string> bytes;
        std::string file_name;
    };
    using Resource = std::variant<FoundUpdate, VerifiedPackage>;

    std::uint64_t add(Resource resource);
    void release_all();
    template <class T>
    Result<T> find(std::uint64_t rid);

    const UpdaterSettings settings_;
    std::mutex mutex_;
    std::map<std::uint64_t, Resource> resources_;
    std::uint64_t next_rid_ = 1;
};

}  // namespace zelvoft::plugins
