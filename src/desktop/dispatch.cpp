/*
 * Finds an invocation's command in the table, runs it and passes its result or failure to the
 * responder. Synchronous bodies finish before dispatch_invoke returns; asynchronous ones continue
 * as a spawned task that owns the invocation.
 */
#include "desktop/dispatch.hpp"

#include <boost/asio/use_awaitable.hpp>

#include "desktop/command_table.hpp"

namespace zelvoft {
namespace {

void answer(const Responder& responder, const Result<Json>& result) {
    if (result) {
        responder.resolve(result.value());
    } else {
        responder.reject(result.error());
    }
}

// The arguments are moved out, so the invocation holds only its command and responder for later
// use.
void run_sync(App& app, const CommandEntry& entry, Invocation& invocation) {
    const CommandArgs args(invocation.command, std::move(invocation.arguments));
    // ArgError carries the argument rejection; any other escaped failure still gets its answer.
    try {
        answer(invocation.responder, entry.sync(app, args));
    } catch (const std::exception& error) {
        invocation.responder.reject(error.what());
    }
}

boost::asio::awaitable<void> run_async(App& app, AsyncCommand body, Invocation invocation) {
    const auto responder = invocation.responder;
    CommandArgs args(invocation.command, std::move(invocation.arguments));
    // Stays empty when the body throws, which separates an escaped exception from a failure the
    // body returned as its result.
    std::optional<Result<Json>> result;
    std::string failure;
    try {
        result = co_await body(app, std::move(args));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (result) {
        answer(responder, *result);
    } else {
        responder.reject(failure);
    }
}

}  // namespace

bool dispatch_invoke(App& app, Invocation& invocation) {
    for (const auto& entry : command_table()) {
        if (entry.name != invocation.command) continue;
        if (entry.sync) {
            run_sync(app, entry, invocation);
        } else {
            // The invocation is moved into the coroutine's frame because the caller's object may
            // be gone before the task ends.
            app.runtime().spawn(run_async(app, entry.async, std::move(invocation)));
        }
        return true;
    }
    return false;
}

}  // namespace zelvoft
