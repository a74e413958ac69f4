// The file-system plugin: the reads and writes the pages use, each on a path that lies within
// the call's scopes or that the user picked in a dialog.
#include <fmt/format.h>

#include <span>

#include "shell/plugins/base_directory.hpp"
#include "shell/plugins/plugin_commands.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/plugins/scoped_file.hpp"
#include "base/text/utf8_lossy.hpp"

namespace zelvoft::plugins {
namespace {

namespace fs = std::filesystem;

// Gives an empty object when the options are missing or are not an object, so callers can look up
// keys without a check. That object is static, which keeps the returned reference valid.
const Json& options_of(const PluginCall& call) {
    static const Json none = Json::object();
    const auto* options = call.arg("options");
    return options && options->is_object() ? *options : none;
}

// Either source is enough. The path must already be normalised, because that is the form in which
// it is compared.
bool allowed(const PluginCall& call, const fs::path& normalised) {
    return path_in_scope(normalised, call.scope, call.host.folder_variables()) ||
           call.host.picked_paths().contains(normalised);
}

// Hands the same rule to open_scoped_file, so that it is applied at the opening of the file as
// well. The function refers to the call and must not outlive it.
PathAllowed allowed_by(const PluginCall& call) {
    return [&call](const fs::path& normalised) { return allowed(call, normalised); };
}

// The normalised path of the call, when the scopes or a dialog pick allow it.
Result<fs::path> allowed_path(const PluginCall& call) {
    const auto given = call.string_arg("path");
    if (!given) return fail(given.error());
    // The system would read the path only up to the NUL, which is not the path that was asked for.
    if (given.value().find('\0') != std::string::npos) return call.invalid_arg("path", "the path holds a NUL byte");
    fs::path path = given.value();
    const auto& options = options_of(call);
    // A null baseDir counts as none given.
    if (const auto base = options.find("baseDir"); base != options.end() && !base->is_null()) {
        auto folder = base_directory(call.app.folders(), *base);
        if (!folder) return folder;
        // An absolute path replaces the folder instead of being joined to it: "/tmp/a" stays
        // "/tmp/a" whatever the baseDir. That is why the check comes after this step and looks at
        // the final path.
        path = folder.value() / path;
    }
    const auto normalised = normalise_path(path);
    if (!normalised) return normalised;
    // The text names the path as the page gave it, while the caller gets the normalised one, so
    // that commands work on the very path that was checked.
    if (!allowed(call, normalised.value())) return fail(fmt::format("forbidden path: {}", given.value()));
    return normalised;
}

std::string describe(const fs::path& path, const std::error_code& error) {
    return fmt::format("failed to access {}: {}", path.string(), error.message());
}

Result<std::string> read_whole_file(const PluginCall& call, const fs::path& path) {
    const auto file = open_scoped_file(path, FileUse::Read, allowed_by(call));
    if (!file) return fail(file.error());
    auto bytes = file.value().read_all();
    if (!bytes) return fail(fmt::format("failed to read {}: {}", path.string(), bytes.error()));
    return bytes;
}

Result<void> write_whole_file(const PluginCall& call, const fs::path& path, const std::string& bytes, bool append) {
    const auto file = open_scoped_file(path, append ? FileUse::Append : FileUse::Replace, allowed_by(call));
    if (!file) return fail(file.error());
    if (const auto written = file.value().write_all(bytes); !written) {
        return fail(fmt::format("failed to write {}: {}", path.string(), written.error()));
    }
    return {};
}

// The span only borrows the text, which must stay alive and unchanged while it is used.
std::span<const std::uint8_t> as_bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Result<Json> read_dir(const fs::path& path) {
    std::error_code error;
    Json entries = Json::array();
    // If the folder cannot be opened, the iterator equals the end and error is set. An error on a
    // later step ends the loop too, and the entries gathered so far are dropped in favour of the
    // failure.
    for (fs::directory_iterator entry(path, error), end; !error && entry != end; entry.increment(error)) {
        // An entry that cannot be examined, perhaps because it has just vanished, reports false
        // for these flags and does not spoil the listing. The first two follow links, so a link to
        // a folder has both isDirectory and isSymlink true.
        std::error_code ignored;
        const auto name = entry->path().filename().string();
        // File names may hold any bytes, but JSON text must be UTF-8.
        entries.push_back(Json{{"name", utf8_lossy(as_bytes(name))},
                               {"isDirectory", entry->is_directory(ignored)},
                               {"isFile", entry->is_regular_file(ignored)},
                               {"isSymlink", entry->is_symlink(ignored)}});
    }
    if (error) return fail(describe(path, error));
    return entries;
}

// The bytes of write_file: a list of numbers 0 to 255.
Result<std::string> byte_list(const PluginCall& call) {
    const auto* data = call.arg("data");
    const auto invalid = call.invalid_arg("data", "expected a list of bytes");
    if (!data || !data->is_array()) return invalid;
    std::string bytes;
    bytes.reserve(data->size());
    for (const auto& value : *data) {
        // Numbers with a fraction part, such as 1.0, are refused too. An unsigned value too large
        // for int64 turns negative in the conversion and so fails the range check.
        if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 255) {
            return invalid;
        }
        // The cast keeps the bit pattern: 200 may be stored as -56 in a signed char, and is
        // written as the byte 200.
        bytes.push_back(static_cast<char>(value.get<std::int64_t>()));
    }
    return bytes;
}

// Expects a path from allowed_path and one of the seven names that run_fs_command lets through;
// whatever matches no branch is treated as write_file.
Result<Json> run(PluginCall& call, const fs::path& path) {
    const auto& command = call.command;
    std::error_code error;
    // The error is dropped, so a path that cannot be examined counts as not existing.
    if (command == "exists") return Json(fs::exists(path, error));
    if (command == "read_dir") return read_dir(path);
    if (command == "read_text_file" || command == "read_file") {
        const auto bytes = read_whole_file(call, path);
        if (!bytes) return fail(bytes.error());
        if (command == "read_text_file") return Json(utf8_lossy(as_bytes(bytes.value())));
        // The bytes go out as numbers, the form that byte_list takes in: a file holding "Hi" gives
        // [72, 105].
        Json list = Json::array();
        for (const auto byte : as_bytes(bytes.value())) list.push_back(byte);
        return list;
    }
    if (command == "mkdir") {
        const auto recursive = options_of(call).value("recursive", false);
        const bool made = recursive ? fs::create_directories(path, error) : fs::create_directory(path, error);
        if (error) return fail(describe(path, error));
        // Both calls return false without an error when the folder is already there. That is a
        // failure for a plain mkdir, but what a recursive one wants.
        if (!made && !recursive) return fail(fmt::format("failed to create directory {}: it exists", path.string()));
        return Json(nullptr);
    }
    const bool append = options_of(call).value("append", false);
    if (command == "write_text_file") {
        const auto text = call.string_arg("data");
        if (!text) return fail(text.error());
        const auto written = write_whole_file(call, path, text.value(), append);
        if (!written) return fail(written.error());
        return Json(nullptr);
    }
    const auto bytes = byte_list(call);
    if (!bytes) return fail(bytes.error());
    const auto written = write_whole_file(call, path, bytes.value(), append);
    if (!written) return fail(written.error());
    return Json(nullptr);
}

}  // namespace

void run_fs_command(PluginCall& call) {
    const auto& command = call.command;
    const bool known = command == "exists" || command == "read_dir" || command == "read_text_file" ||
                       command == "read_file" || command == "mkdir" || command == "write_text_file" ||
                       command == "write_file";
    // Comes before the path check, so an unknown command is reported as such and not as a bad
    // path.
    if (!known) return call.reject_unsupported();
    const auto path = allowed_path(call);
    if (!path) return call.reject(path.error());
    call.answer(run(call, path.value()));
}

}  // namespace zelvoft::plugins
