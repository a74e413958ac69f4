/*
 * Decides whether a page may have a file read and, if so, parses it as a firmware file and answers
 * the result as Json. The parser gets the path only after page_may_read has accepted it. Refusals
 * and parse errors both come back as failures.
 */
#include "api/ota_commands.hpp"

#include <fmt/format.h>

#include "protocol/ota_v1_package/ota_v1_package.hpp"
#include "base/log/log.hpp"
#include "shell/plugins/path_scope.hpp"

namespace zelvoft {

bool page_may_read(const App& app, const std::filesystem::path& path) {
    const auto normalised = plugins::normalise_path(path);
    // A path that cannot be normalised is refused, because both checks below compare the
    // normalised form.
    if (!normalised) return false;
    // The set of picked paths may be absent; then the folder patterns alone decide.
    if (const auto* picked = app.picked_paths(); picked && picked->contains(normalised.value())) return true;
    const plugins::FolderVariables folders(app.folders());
    for (const auto* pattern : {"$APPCONFIG/**", "$APPDATA/**", "$APPLOCALDATA/**", "$APPCACHE/**", "$APPLOG/**"}) {
        if (plugins::path_matches(normalised.value(), pattern, folders)) return true;
    }
    return false;
}

boost::asio::awaitable<Result<Json>> parse_ota_v1_file_command(App& app, CommandArgs args) {
    const auto path = args.required<std::string>("path");
    const auto protocol_version = args.optional<std::uint32_t>("protocolCfgVersion");
    if (!page_may_read(app, path)) {
        log::target("app_lib::api")->warn("parse_ota_v1_file: refused a path the user did not pick: {}", path);
        co_return fail(fmt::format("Failed to read OTA file: not a file chosen in the dialog: {}", path));
    }
    auto result = ota::parse_ota_v1_file(path, protocol_version);
    if (!result) co_return fail(result.error());
    co_return ota::to_json(result.value());
}

}  // namespace zelvoft
