/*
 * Carries an update through three steps linked by resource ids: check stores the newer release
 * named by the manifest, download takes that rid and stores the package once its signature
 * verifies, and install takes both rids and writes the package to the update folder. The steps
 * share the resource map, and mutex_ is held only inside add, find, close and release_all, so no
 * lock spans a network wait or a disk write.
 */
#include "shell/plugins/updater.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "base/json_input.hpp"
#include "base/log/log.hpp"
#include "shell/plugins/minisign.hpp"
#include "shell/plugins/updater_version.hpp"

namespace zelvoft::plugins {
namespace {

namespace fs = std::filesystem;

Json progress_event(const char* event, Json data) { return Json{{"event", event}, {"data", std::move(data)}}; }

// A missing member and one that is not a string both read as empty text, which the version and
// signature checks then refuse.
std::string text_member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The package's own file name, reduced to characters that cannot leave the update folder.
std::string package_file_name(const std::string& url, const std::string& version) {
    // The query and fragment go first, because a slash inside them would otherwise count as the
    // last path separator: "/a/app.tar.gz?x=/b" gives "app.tar.gz", not "b".
    auto path = url.substr(0, url.find_first_of("?#"));
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is kept.
    auto name = path.substr(path.rfind('/') + 1);
    for (auto& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        if (!plain) c = '_';
    }
    // A leading dot would make a hidden file or, as "..", name the parent folder. With version
    // 1.2.0, ".." becomes "zelvoft-update-1.2.0..", an ordinary file name.
    if (name.empty() || name.starts_with('.')) name = "zelvoft-update-" + version + name;
    return name;
}

Result<MinisignPublicKey> public_key_of(const std::string& setting) {
    const auto text = decode_base64_text(setting);
    if (!text) return fail(text.error());
    return parse_minisign_public_key(text.value());
}

Result<MinisignSignature> signature_of(const std::string& manifest_field) {
    const auto text = decode_base64_text(manifest_field);
    if (!text) return fail(text.error());
    return parse_minisign_signature(text.value());
}

Result<void> write_whole_file(const fs::path& file, const std::string& bytes) {
    // O_EXCL makes the open fail when anything, even a link, already has this name, so the bytes
    // go only into a file created here. The caller must clear leftovers first.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(fmt::format("{}: {}", file.string(), std::strerror(errno)));
    std::size_t written = 0;
    while (written < bytes.size()) {
        // One write may take fewer bytes than asked for, so the loop goes on from the count
        // reached so far.
        const auto count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            // Read before close, which may itself change errno.
            const auto reason = std::strerror(errno);
            ::close(fd);
            return fail(fmt::format("{}: {}", file.string(), reason));
        }
        written += static_cast<std::size_t>(count);
    }
    // Flushed before the caller renames the file, so that after a power loss the final name does
    // not stand for data that never reached the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) return fail(fmt::format("{}: {}", file.string(), std::strerror(errno)));
    return {};
}

}  // namespace

std::string updater_target() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

std::uint64_t Updater::add(Resource resource) {
    std::lock_guard lock(mutex_);
    // Ids count up from 1 and are not reused, so a released rid stays invalid instead of naming a
    // later resource.
    const auto rid = next_rid_++;
    resources_.emplace(rid, std::move(resource));
    return rid;
}

template <class T>
Result<T> Updater::find(std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    const auto found = resources_.find(rid);
    // The type must match too: a package's rid given where an update is expected fails just like
    // an unknown one.
    if (found == resources_.end() || !std::holds_alternative<T>(found->second)) {
        return fail(fmt::format("resource id {} is invalid", rid));
    }
    // The caller gets its own copy, so a close or a new check during a long download cannot take
    // the resource away from under it.
    return std::get<T>(found->second);
}

bool Updater::close(std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    return resources_.erase(rid) > 0;
}

void Updater::release_all() {
    std::lock_guard lock(mutex_);
    resources_.clear();
}

boost::asio::awaitable<Result<Json>> Updater::check() {
    const auto current = parse_release_version(settings_.current_version);
    if (!current) co_return fail("the application's own version is invalid: " + current.error());
    auto fetched = co_await https_get(settings_.endpoint, settings_.manifest_fetch);
    if (!fetched) co_return fail("the update manifest could not be fetched: " + fetched.error());
    const auto parsed = parse_json_input(fetched.value());
    if (!parsed) co_return fail("the update manifest is unreadable: " + parsed.error());
    const Json& manifest = parsed.value();
    if (!manifest.is_object()) co_return fail("the update manifest is not a JSON object");

    const auto version_text = text_member(manifest, "version");
    const auto version = parse_release_version(version_text);
    if (!version) co_return fail("the update manifest's version is invalid: " + version.error());
    // Only a strictly newer version counts. With 1.4.0 running, "1.4.0", "1.4.0+7" and
    // "1.4.0-rc.1" all answer null.
    if (!(version.value() > current.value())) co_return Json(nullptr);

    // A manifest names a package per platform, or one package for all of them.
    const Json* entry = &manifest;
    // Once the manifest has a "platforms" object, the target must be in it; there is no fallback
    // to a top-level package. Without that object, url and signature are read from the manifest
    // itself.
    if (const auto platforms = manifest.find("platforms"); platforms != manifest.end() && platforms->is_object()) {
        const auto platform = platforms->find(settings_.target);
        if (platform == platforms->end() || !platform->is_object()) {
            co_return fail(fmt::format("the update manifest has no package for {}", settings_.target));
        }
        entry = &*platform;
    }
    // A missing signature passes here as empty text, so the page still learns of the update;
    // download is what refuses it.
    FoundUpdate update{version_text, text_member(*entry, "url"), text_member(*entry, "signature")};
    if (const auto url = parse_https_url(update.url); !url) {
        co_return fail("the update's package address is invalid: " + url.error());
    }

    // The page takes the update found now in place of the one it held (a check that finds
    // nothing or fails leaves the page's update, and its resources, as they were).
    release_all();
    const auto rid = add(update);
    co_return Json{{"rid", rid},
                   {"available", true},
                   {"currentVersion", settings_.current_version},
                   {"version", version_text},
                   {"date", manifest.contains("pub_date") ? manifest["pub_date"] : Json(nullptr)},
                   {"body", manifest.contains("notes") ? manifest["notes"] : Json(nullptr)},
                   {"rawJson", manifest}};
}

boost::asio::awaitable<Result<std::uint64_t>> Updater::download(std::uint64_t update_rid, ProgressSink progress) {
    const auto update = find<FoundUpdate>(update_rid);
    if (!update) co_return fail(update.error());
    const auto key = public_key_of(settings_.pubkey);
    if (!key) co_return fail("the updater's public key is invalid: " + key.error());
    // An update without a usable signature is refused before a byte of it is fetched.
    if (update.value().signature.empty()) co_return fail("the update is not signed: the manifest gives no signature");
    const auto signature = signature_of(update.value().signature);
    if (!signature) co_return fail("the update is not signed: " + signature.error());

    // The callbacks refer to progress, which is taken by value and so lives in the coroutine's
    // frame for the whole fetch.
    DownloadObserver observer{
        [&progress](std::optional<std::uint64_t> length) {
            progress(progress_event("Started", Json{{"contentLength", length ? Json(*length) : Json(nullptr)}}));
        },
        [&progress](std::size_t chunk) {
            progress(progress_event("Progress", Json{{"chunkLength", chunk}}));
        },
    };
    auto bytes = co_await https_get(update.value().url, settings_.package_fetch, observer);
    if (!bytes) co_return fail("the update could not be downloaded: " + bytes.error());
    // This means that all bytes have arrived, not that they were accepted: the page can receive
    // "Finished" and still see the call rejected by the signature check below.
    progress(progress_event("Finished", Json::object()));

    const auto& body = bytes.value();
    // The check runs on the bytes in memory. Nothing has been written to disk yet, so a rejected
    // package disappears with this coroutine's frame.
    const auto verified = verify_minisign(key.value(), signature.value(),
                                          std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    if (!verified) {
        log::target("app_lib::updater")
            ->error("Rejected the download of update {}: {}", update.value().version, verified.error());
        co_return fail("the downloaded update was rejected and deleted: " + verified.error());
    }
    // The bytes are moved into the resource, and body refers to the string moved from, so body
    // must not be read after this.
    co_return add(VerifiedPackage{std::make_shared<const std::string>(std::move(bytes.value())),
                                  package_file_name(update.value().url, update.value().version)});
}

Result<fs::path> Updater::install(std::uint64_t update_rid, std::uint64_t package_rid) {
    // The update only supplies the version for the log, yet a rid that no longer names an update
    // still stops the install.
    const auto update = find<FoundUpdate>(update_rid);
    if (!update) return fail(update.error());
    const auto package = find<VerifiedPackage>(package_rid);
    if (!package) return fail(package.error());

    std::error_code error;
    fs::create_directories(settings_.update_folder, error);
    if (error) {
        return fail(
            fmt::format("the update folder {} cannot be made: {}", settings_.update_folder.string(), error.message()));
    }
    const auto destination = settings_.update_folder / package.value().file_name;
    // Written under a temporary name and renamed, so the folder never holds half a package.
    const auto partial = settings_.update_folder / fmt::format(".{}.{}.partial", package.value().file_name, getpid());
    // Clears what an interrupted install may have left under this name, since write_whole_file
    // refuses an existing file. The error is ignored because a file that could not be removed
    // makes that write fail anyway.
    fs::remove(partial, error);
    if (const auto written = write_whole_file(partial, *package.value().bytes); !written) {
        fs::remove(partial, error);
        return fail("the update could not be stored: " + written.error());
    }
    // Both names lie in the same folder, so the rename replaces an earlier package of the same
    // name in one step.
    fs::rename(partial, destination, error);
    if (error) {
        fs::remove(partial, error);
        return fail(fmt::format("the update could not be stored: {}", error.message()));
    }
    // The package is released only after it is in place. After any failure above its rid stays
    // valid, so the page can try the install again without another download.
    close(package_rid);
    log::target("app_lib::updater")
        ->info("Update {} verified and placed at {}", update.value().version, destination.string());
    return destination;
}

}  // namespace zelvoft::plugins
