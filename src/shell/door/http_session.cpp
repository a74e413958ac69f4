#include "shell/door/http_session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <fmt/format.h>

#include <array>

#include "shell/assets/asset_protocol.hpp"
#include "shell/door/door_invoke.hpp"
#include "shell/door/door_request.hpp"
#include "shell/door/event_session.hpp"
#include "base/log/log.hpp"

namespace zelvoft {
namespace {

namespace http = boost::beast::http;
using boost::asio::as_tuple;
using boost::asio::awaitable;
using boost::asio::use_awaitable;
using Request = http::request<http::string_body>;

constexpr std::string_view kTokenHeader = "X-Zelvoft-Token";
constexpr std::string_view kTokenParameter = "token";
constexpr std::string_view kTokenCookie = "zelvoft_door";
constexpr std::string_view kInvokePrefix = "/invoke/";
constexpr std::string_view kEventsPath = "/events";
constexpr unsigned kHttp11 = 11;

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::target("app_lib::door");
    return instance;
}

std::string_view text_of(boost::beast::string_view text) { return {text.data(), text.size()}; }

std::optional<std::string_view> header_value(const Request& request, boost::beast::string_view name) {
    const auto field = request.find(name);
    if (field == request.end()) return std::nullopt;
    return text_of(field->value());
}

http::message_generator plain_answer(unsigned version, bool keep_alive, http::status status, std::string_view text) {
    http::response<http::string_body> response(status, version);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.keep_alive(keep_alive);
    response.body() = text;
    response.prepare_payload();
    return response;
}

http::message_generator plain_answer(const Request& request, http::status status, std::string_view text) {
    return plain_answer(request.version(), request.keep_alive(), status, text);
}

// The refusal says no more than that, so that probing the door teaches nothing.
http::message_generator refusal(const Request& request) {
    logger()->debug("refused {} {}", text_of(request.method_string()), target_path(text_of(request.target())));
    return plain_answer(request, http::status::forbidden, "forbidden");
}

http::message_generator method_not_allowed(const Request& request, std::string_view allowed) {
    http::response<http::string_body> response(http::status::method_not_allowed, request.version());
    response.set(http::field::allow, allowed);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.keep_alive(request.keep_alive());
    response.body() = "method not allowed";
    response.prepare_payload();
    return response;
}

http::message_generator json_answer(const Request& request, http::status status, const Json& value) {
    http::response<http::string_body> response(status, request.version());
    response.set(http::field::content_type, "application/json");
    response.keep_alive(request.keep_alive());
    // Text from devices may hold invalid UTF-8; it must not turn an answer into an exception.
    response.body() = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    response.prepare_payload();
    return response;
}

// The answer to a request that could not be read; nothing when the peer merely left or fell
// silent.
std::optional<http::message_generator> answer_unreadable(boost::system::error_code error) {
    if (error == http::error::body_limit) {
        return plain_answer(kHttp11, false, http::status::payload_too_large, "request body too large");
    }
    if (error == http::error::header_limit) {
        return plain_answer(kHttp11, false, http::status::request_header_fields_too_large, "request header too large");
    }
    const bool peer_left = error == http::error::end_of_stream || error == http::error::partial_message;
    if (error.category() == http::make_error_code(http::error::bad_target).category() && !peer_left) {
        return plain_answer(kHttp11, false, http::status::bad_request, "malformed request");
    }
    return std::nullopt;
}

// Every request must name the door's own host and, when it has an origin, come from the
// door's own pages; browsers send the Origin of a page with every call and WebSocket.
bool from_own_pages(const DoorGuard& guard, const Request& request) {
    const auto host = header_value(request, "Host");
    return host && guard.host_allowed(*host) && guard.origin_allowed(header_value(request, "Origin"));
}

bool carries_query_token(const DoorGuard& guard, const Request& request) {
    const auto token = query_parameter(text_of(request.target()), kTokenParameter);
    return token && guard.token_matches(*token);
}

bool carries_cookie_token(const DoorGuard& guard, const Request& request) {
    for (auto [field, end] = request.equal_range(http::field::cookie); field != end; ++field) {
        const auto token = cookie_value(text_of(field->value()), kTokenCookie);
        if (token && guard.token_matches(*token)) return true;
    }
    return false;
}

// Pages get the token in the address they are opened with; the cookie set then lets their
// later requests (scripts, style sheets, pictures) through without it.
http::message_generator answer_asset(const DoorContext& door, const Request& request) {
    if (request.method() != http::verb::get) return method_not_allowed(request, "GET");
    const bool opened_with_token = carries_query_token(door.guard, request);
    if (!opened_with_token && !carries_cookie_token(door.guard, request)) return refusal(request);

    AssetResponse asset = serve_asset(door.assets, text_of(request.target()), door.guard.origin());
    http::response<http::vector_body<std::uint8_t>> response;
    response.version(request.version());
    response.result(static_cast<unsigned>(asset.status));
    response.set(http::field::content_type, asset.content_type);
    response.set(http::field::access_control_allow_origin, asset.allow_origin);
    if (opened_with_token) {
        response.set(http::field::set_cookie,
                     fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", kTokenCookie, door.guard.token()));
    }
    response.keep_alive(request.keep_alive());
    response.body() = std::move(asset.body);
    response.prepare_payload();
    return response;
}

std::string rejection_text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Calls take the token from a header only: a browser attaches cookies to requests that other
// sites' pages make, but never a header of ours. Nothing when the connection closed while the
// command ran.
awaitable<std::optional<http::message_generator>> answer_invoke(DoorContext& door, DoorConnection& connection,
                                                               const Request& request) {
    if (request.method() != http::verb::post) co_return method_not_allowed(request, "POST");
    const auto token = header_value(request, kTokenHeader);
    if (!token || !door.guard.token_matches(*token)) co_return refusal(request);
    auto command = percent_decode(target_path(text_of(request.target())).substr(kInvokePrefix.size()));
    if (!command) co_return json_answer(request, http::status::bad_request, Json{{"error", "malformed command name"}});

    auto arguments = invocation_arguments(request.body());
    if (!arguments) co_return json_answer(request, http::status::bad_request, Json{{"error", arguments.error()}});

    auto answer = co_await await_command_answer(door.shell, connection, std::move(*command),
                                                std::move(arguments.value()));
    if (!answer) co_return std::nullopt;
    if (answer->resolved) co_return json_answer(request, http::status::ok, answer->value);
    co_return json_answer(request, http::status::bad_request, Json{{"error", rejection_text(answer->value)}});
}

enum class Route { Malformed, Refused, Events, Invoke, Asset };

Route route_of(const DoorGuard& guard, const Request& request) {
    // HTTP allows one Host header; with two, the check could pass one while a proxy or the
    // browser meant the other.
    if (request.count(http::field::host) > 1) return Route::Malformed;
    if (!from_own_pages(guard, request)) return Route::Refused;
    const std::string_view path = target_path(text_of(request.target()));
    if (path == kEventsPath) {
        // A WebSocket cannot carry our header, so the event stream takes the token in its address.
        const bool admitted = boost::beast::websocket::is_upgrade(request) && carries_query_token(guard, request);
        return admitted ? Route::Events : Route::Refused;
    }
    if (path.starts_with(kInvokePrefix)) return Route::Invoke;
    return Route::Asset;
}

void stop_sending(boost::beast::tcp_stream& stream) {
    boost::system::error_code ignored;
    stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
}

// Reads what the peer still sends after the answer to a request that could not be read:
// closing with unread bytes would reset the connection, and the peer might lose the answer.
awaitable<void> discard_rest(boost::beast::tcp_stream& stream, const DoorLimits& limits) {
    stream.expires_after(limits.request_timeout);
    std::array<char, 4096> scrap;
    std::uint64_t discarded = 0;
    while (discarded <= limits.body_limit) {
        auto [error, bytes] = co_await stream.async_read_some(boost::asio::buffer(scrap), as_tuple(use_awaitable));
        if (error) break;
        discarded += bytes;
    }
}

awaitable<bool> send(const DoorContext& door, boost::beast::tcp_stream& stream, http::message_generator answer) {
    stream.expires_after(door.limits.request_timeout);
    auto [error, bytes] = co_await boost::beast::async_write(stream, std::move(answer), as_tuple(use_awaitable));
    co_return !error;
}

}  // namespace

awaitable<void> serve_http_connection(DoorContext& door, std::shared_ptr<DoorConnection> connection) {
    auto& stream = connection->stream();
    boost::beast::flat_buffer buffer;
    bool keep_alive = true;
    while (keep_alive && !connection->closed()) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(door.limits.header_limit);
        parser.body_limit(door.limits.body_limit);
        stream.expires_after(door.limits.request_timeout);
        auto [read_error, bytes] = co_await http::async_read(stream, buffer, parser, as_tuple(use_awaitable));
        if (read_error) {
            if (auto answer = answer_unreadable(read_error)) {
                co_await send(door, stream, std::move(*answer));
                stop_sending(stream);
                co_await discard_rest(stream, door.limits);
            }
            co_return;
        }
        Request request = parser.release();

        std::optional<http::message_generator> answer;
        switch (route_of(door.guard, request)) {
            case Route::Events:
                co_await serve_event_session(door, connection, std::move(request));
                co_return;
            case Route::Malformed:
                answer = plain_answer(kHttp11, false, http::status::bad_request, "malformed request");
                break;
            case Route::Refused:
                answer = refusal(request);
                break;
            case Route::Invoke:
                answer = co_await answer_invoke(door, *connection, request);
                break;
            case Route::Asset:
                answer = answer_asset(door, request);
                break;
        }
        if (!answer) break;
        keep_alive = answer->keep_alive();
        if (!co_await send(door, stream, std::move(*answer))) break;
    }
    stop_sending(stream);
}

}  // namespace zelvoft
