/*
 * Turns a request body into command arguments and bridges the shell's callback to a coroutine
 * through a channel with one slot. The responder and the connection's canceller both hold the
 * channel, and whichever acts first ends the wait. The waiting side runs on the connection's
 * strand.
 */
#include "shell/door/door_invoke.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/json_input.hpp"

namespace zelvoft {
namespace {

// Room for the one answer, so that the responder never waits for the connection.
using AnswerChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, CommandAnswer)>;

}  // namespace

Result<std::optional<Json>> invocation_arguments(const std::string& body) {
    if (body.empty()) return std::optional<Json>(Json::object());
    // The depth is checked on the text, before the parser builds any nested value.
    if (const auto depth = check_json_depth(body); !depth) return fail(depth.error());
    Json arguments = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (arguments.is_discarded()) return std::optional<Json>();
    return std::optional<Json>(std::move(arguments));
}

boost::asio::awaitable<std::optional<CommandAnswer>> await_command_answer(Shell& shell, DoorConnection& connection,
                                                                           std::string command,
                                                                           std::optional<Json> arguments) {
    // A connection that is already closed would not call a canceller set now, so the wait could
    // outlast it.
    if (connection.closed()) co_return std::nullopt;
    auto channel = std::make_shared<AnswerChannel>(connection.stream().get_executor(), 1);
    // The responder may answer after the connection has gone; the channel then takes nothing.
    Responder responder([channel](bool resolved, Json value) {
        channel->try_send(boost::system::error_code{}, CommandAnswer{resolved, std::move(value)});
    });
    connection.set_wait_canceller([channel] { channel->close(); });
    // The canceller is in place before the command starts; an answer that comes before the receive
    // below waits in the channel's slot.
    shell.invoke_async(Invocation{std::move(command), std::move(arguments), "main", std::move(responder)});

    auto [error, answer] = co_await channel->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    // The wait is over, so a later close has nothing left to cancel.
    connection.set_wait_canceller(nullptr);
    if (error) co_return std::nullopt;
    co_return std::move(answer);
}

}  // namespace zelvoft
