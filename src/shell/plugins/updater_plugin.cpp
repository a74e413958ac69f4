// The updater plugin and the resources plugin that releases what the updater handed out.
//
// A download's progress reaches the page as the event "update_download_progress" with the
// payload {"channel": <the call's onEvent>, "event": "Started"|"Progress"|"Finished",
// "data": {...}}: "Started" carries "contentLength" (null when the server gives none),
// "Progress" carries "chunkLength".
#include <fmt/format.h>

#include <boost/asio/awaitable.hpp>

#include "shell/plugins/plugin_commands.hpp"
#include "shell/plugins/plugins.hpp"

namespace zelvoft::plugins {
namespace {

constexpr const char* kProgressEvent = "update_download_progress";

Result<std::uint64_t> rid_arg(const PluginCall& call, std::string_view key) {
    const auto* value = call.arg(key);
    // The sign is checked because converting a negative number to unsigned would wrap it to a huge
    // id. Zero passes here and is later reported as invalid by the updater, whose ids start at 1.
    if (!value || !value->is_number_integer() || value->get<std::int64_t>() < 0) {
        return call.invalid_arg(key, "expected a resource id");
    }
    return value->get<std::uint64_t>();
}

// May still be running after run_updater_command has returned, so it keeps its own copy of the
// responder. The updater is held by reference and must outlive the coroutine.
boost::asio::awaitable<void> check(Updater& updater, Responder responder) {
    const auto found = co_await updater.check();
    if (!found) co_return responder.reject(found.error());
    // Finding no newer release is a success too: the page then receives null.
    responder.resolve(found.value());
}

boost::asio::awaitable<void> download(Updater& updater, App& app, std::uint64_t rid, Json channel,
                                      Responder responder) {
    // The lambda refers to channel in this coroutine's frame, which stays alive while the download
    // is awaited.
    const auto package = co_await updater.download(rid, [&app, &channel](const Json& progress) {
        app.emit(kProgressEvent, Json{{"channel", channel}, {"event", progress["event"]}, {"data", progress["data"]}});
    });
    if (!package) co_return responder.reject(package.error());
    responder.resolve(package.value());
}

}  // namespace

void run_updater_command(PluginCall& call) {
    auto& updater = call.host.updater();
    const auto& responder = call.invocation.responder;
    if (call.command == "check") return call.app.runtime().spawn(check(updater, responder));
    if (call.command == "download") {
        const auto rid = rid_arg(call, "rid");
        if (!rid) return call.reject(rid.error());
        const auto* channel = call.arg("onEvent");
        // Without an "onEvent" argument the progress events are still emitted, with a null
        // channel.
        return call.app.runtime().spawn(
            download(updater, call.app, rid.value(), channel ? *channel : Json(nullptr), responder));
    }
    // Unlike check and download, install is not spawned: the disk writes finish or fail before
    // this call returns. "bytesRid" is the id that download resolved with.
    if (call.command == "install") {
        const auto update_rid = rid_arg(call, "updateRid");
        if (!update_rid) return call.reject(update_rid.error());
        const auto bytes_rid = rid_arg(call, "bytesRid");
        if (!bytes_rid) return call.reject(bytes_rid.error());
        const auto placed = updater.install(update_rid.value(), bytes_rid.value());
        if (!placed) return call.reject(placed.error());
        return call.resolve(placed.value().string());
    }
    call.reject_unsupported();
}

void run_resources_command(PluginCall& call) {
    if (call.command != "close") return call.reject_unsupported();
    const auto rid = rid_arg(call, "rid");
    if (!rid) return call.reject(rid.error());
    // A rid that was already closed, installed or superseded by a later check is rejected, so
    // closing twice is reported to the page.
    if (!call.host.updater().close(rid.value())) {
        return call.reject(fmt::format("resource id {} is invalid", rid.value()));
    }
    call.resolve();
}

}  // namespace zelvoft::plugins
