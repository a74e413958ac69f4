// The opener plugin: addresses of the allowed schemes open with the desktop's default handler.
#include <fmt/format.h>
#include <fnmatch.h>

#include "shell/opener.hpp"
#include "shell/plugins/plugin_commands.hpp"

namespace zelvoft::plugins {
namespace {

// The whole address is matched as a shell glob against each entry's "url" text. No fnmatch flags
// are set, so `*` also runs across `/`: `x:*` covers `x:a/b`. Entries without a text "url" are
// skipped.
bool url_in_scope(const std::string& url, const CallScope& scope) {
    const auto matches_any = [&url](const std::vector<Json>& entries) {
        for (const auto& entry : entries) {
            const auto pattern = entry.find("url");
            if (pattern != entry.end() && pattern->is_string() &&
                fnmatch(pattern->get<std::string>().c_str(), url.c_str(), 0) == 0) {
                return true;
            }
        }
        return false;
    };
    // A matching deny entry wins over an allow entry, and an empty allow list refuses every
    // address.
    return !matches_any(scope.deny) && matches_any(scope.allow);
}

// Address and responder are taken by value, so the coroutine's frame holds them after
// run_opener_command has returned.
boost::asio::awaitable<void> open_url(std::string url, Responder responder) {
    const auto opened = co_await open_with_default_handler(std::move(url));
    if (!opened) co_return responder.reject(opened.error());
    responder.resolve(nullptr);
}

}  // namespace

void run_opener_command(PluginCall& call) {
    if (call.command != "open_url") return call.reject_unsupported();
    const auto url = call.string_arg("url");
    if (!url) return call.reject(url.error());
    // arg gives nothing for null, so `"with": null` passes like an absent member.
    if (call.arg("with")) return call.reject("opening with a chosen program is not supported");
    if (!url_in_scope(url.value(), call.scope)) {
        return call.reject(fmt::format("Not allowed to open url {}", url.value()));
    }
    call.app.runtime().spawn(open_url(url.value(), call.invocation.responder));
}

}  // namespace zelvoft::plugins
