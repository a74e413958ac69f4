/*
 * Fetches a body over HTTPS as a coroutine, with certificate checks, a size limit and a limited
 * number of redirects. https_get builds one TLS context, parses the address and then loops:
 * fetch_once opens a new connection for each hop and returns either the body or a redirect's
 * location, which redirect_target turns into the next address. Every address passes the same loop
 * check before it is used. Network errors are gathered in an error code and become failed Results
 * that name the step and the host.
 */
#include "shell/plugins/https_client.hpp"

#include <fmt/format.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace zelvoft::plugins {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using boost::system::error_code;

constexpr std::string_view kHttpsPrefix = "https://";

struct Fetched {
    std::string body;
    // Set instead of the body when the server points elsewhere.
    std::optional<std::string> location;
};

// Other 3xx codes, such as 304, are not followed and end as a failure like any status but 200.
bool is_redirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Result<ssl::context> tls_context(const HttpsOptions& options) {
    ssl::context context(ssl::context::tls_client);
    error_code error;
    context.set_default_verify_paths(error);
    if (error) return fail("the system's trusted certificates cannot be loaded: " + error.message());
    if (options.extra_ca_file) {
        // The extra file adds to the system's authorities; it does not replace them.
        context.load_verify_file(options.extra_ca_file->string(), error);
        if (error) {
            return fail(
                fmt::format("the CA file {} cannot be loaded: {}", options.extra_ca_file->string(), error.message()));
        }
    }
    // Without this mode a client handshake would go through even when the certificate check fails.
    context.set_verify_mode(ssl::verify_peer);
    return context;
}

std::string failure(std::string_view step, const HttpsUrl& url, const error_code& error) {
    // The stream's expiry timer reports this error, which gets its own wording to set a stalled
    // server apart from a refused connection.
    if (error == beast::error::timeout) return fmt::format("{} {} timed out", step, url.host);
    return fmt::format("{} {} failed: {}", step, url.host, error.message());
}

asio::awaitable<Result<Fetched>> fetch_once(ssl::context& tls, const HttpsUrl& url, const HttpsOptions& options,
                                            const DownloadObserver& observer) {
    const auto executor = co_await asio::this_coro::executor;
    error_code error;
    // Makes each awaited call store its outcome in the shared error variable instead of throwing.
    // The next call overwrites it, so it must be tested after every step.
    auto check = asio::redirect_error(asio::use_awaitable, error);

    asio::ip::tcp::resolver resolver(executor);
    const auto endpoints = co_await resolver.async_resolve(url.host, url.port, check);
    if (error) co_return fail(failure("looking up", url, error));

    beast::ssl_stream<beast::tcp_stream> stream(executor, tls);
    // The server may choose its certificate by this name, which goes out in the first handshake
    // message, so it must be set before the handshake.
    if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str())) co_return fail("TLS set-up failed");
    // A valid chain alone would also accept a certificate issued for some other host; this ties it
    // to the host in the address.
    stream.set_verify_callback(ssl::host_name_verification(url.host));

    // The timer belongs to the TCP layer beneath TLS. It is set anew before each step, which
    // limits the single wait and not the whole transfer.
    auto& transport = beast::get_lowest_layer(stream);
    transport.expires_after(options.idle_timeout);
    co_await transport.async_connect(endpoints, check);
    if (error) co_return fail(failure("connecting to", url, error));
    transport.expires_after(options.idle_timeout);
    co_await stream.async_handshake(ssl::stream_base::client, check);
    if (error) co_return fail(failure("the secure connection to", url, error));

    http::request<http::empty_body> request{http::verb::get, url.target, 11};
    // The port is named only when it is not the default: "host" for 443, "host:8443" otherwise.
    request.set(http::field::host, url.port == "443" ? url.host : url.host + ":" + url.port);
    request.set(http::field::user_agent, "zelvoft-updater");
    request.set(http::field::accept, "*/*");
    transport.expires_after(options.idle_timeout);
    co_await http::async_write(stream, request, check);
    if (error) co_return fail(failure("sending the request to", url, error));

    // Reading the header may already pull in the start of the body, so the same buffer must serve
    // the later reads.
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(options.body_limit);
    transport.expires_after(options.idle_timeout);
    co_await http::async_read_header(stream, buffer, parser, check);
    if (error) co_return fail(failure("reading the answer of", url, error));

    const unsigned status = parser.get().result_int();
    // Returning here leaves the redirect's body unread and the observer uncalled. A missing
    // location header gives an empty string, which redirect_target refuses.
    if (is_redirect(status)) co_return Fetched{{}, std::string(parser.get()[http::field::location])};
    if (status != 200) co_return fail(fmt::format("{} answered with HTTP status {}", url.host, status));
    const auto length = parser.content_length();
    if (length && *length > options.body_limit) {
        co_return fail(fmt::format("the answer of {} is larger than {} bytes", url.host, options.body_limit));
    }
    // No length is passed on when the server does not state one, as with a chunked answer.
    if (observer.started) observer.started(length ? std::optional<std::uint64_t>(*length) : std::nullopt);

    std::size_t reported = 0;
    while (!parser.is_done()) {
        transport.expires_after(options.idle_timeout);
        co_await http::async_read_some(stream, buffer, parser, check);
        if (error == http::error::body_limit) {
            co_return fail(fmt::format("the answer of {} is larger than {} bytes", url.host, options.body_limit));
        }
        if (error) co_return fail(failure("reading the answer of", url, error));
        const auto size = parser.get().body().size();
        // The observer gets the growth since the last report: body sizes of 4096 and then 10000
        // are reported as 4096 and 5904. A read that adds no body bytes reports nothing.
        if (size > reported && observer.received) observer.received(size - reported);
        reported = size;
    }
    co_return Fetched{parser.release().body(), std::nullopt};
}

// A redirect's target: an absolute HTTPS address, or a path on the same server.
Result<HttpsUrl> redirect_target(const HttpsUrl& from, const std::string& location) {
    if (location.starts_with('/') && !location.starts_with("//")) return HttpsUrl{from.host, from.port, location};
    return parse_https_url(location);
}

}  // namespace

Result<HttpsUrl> parse_https_url(std::string_view url) {
    const auto refused = fail(fmt::format("\"{}\" is not an HTTPS address", url));
    if (!url.starts_with(kHttpsPrefix)) return refused;
    auto rest = url.substr(kHttpsPrefix.size());
    const auto path_start = rest.find_first_of("/?#");
    auto authority = rest.substr(0, path_start);
    std::string target = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
    if (target.starts_with('?')) target.insert(0, "/");
    if (const auto fragment = target.find('#'); fragment != std::string::npos) target.erase(fragment);
    // Without the test for "@", the whole of "user@host" would be taken as the host name.
    if (authority.empty() || authority.find('@') != std::string_view::npos) return refused;

    HttpsUrl parsed{std::string(), "443", std::move(target)};
    // Brackets enclose an IPv6 address, whose own colons must not be read as the start of a port:
    // "[::1]:8443" gives the host "::1" and the port "8443".
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return refused;
        parsed.host = std::string(authority.substr(1, close - 1));
        authority.remove_prefix(close + 1);
        if (!authority.empty() && !authority.starts_with(':')) return refused;
        if (!authority.empty()) parsed.port = std::string(authority.substr(1));
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        parsed.host = std::string(authority.substr(0, colon));
        parsed.port = std::string(authority.substr(colon + 1));
    } else {
        parsed.host = std::string(authority);
    }
    // This refuses "host:" for its empty port, and "a:1:2" because "1:2" is not all digits.
    const bool port_ok = !parsed.port.empty() && parsed.port.size() <= 5 &&
                         parsed.port.find_first_not_of("0123456789") == std::string::npos;
    if (parsed.host.empty() || !port_ok) return refused;
    return parsed;
}

// The parameters are taken by value because the coroutine may still be suspended when the caller's
// own objects are gone.
asio::awaitable<Result<std::string>> https_get(std::string url, HttpsOptions options, DownloadObserver observer) {
    auto tls = tls_context(options);
    if (!tls) co_return fail(tls.error());
    auto target = parse_https_url(url);
    for (int redirects = 0;; ++redirects) {
        if (!target) co_return fail(target.error());
        auto fetched = co_await fetch_once(tls.value(), target.value(), options, observer);
        if (!fetched) co_return fail(fetched.error());
        if (!fetched.value().location) co_return std::move(fetched.value().body);
        // The counter holds the redirects already followed. A limit of 5 allows six requests, and
        // a redirect from the sixth fails; a limit of 0 refuses the first redirect.
        if (redirects == options.max_redirects) {
            co_return fail(fmt::format("{} redirected too often", target.value().host));
        }
        target = redirect_target(target.value(), *fetched.value().location);
    }
}

}  // namespace zelvoft::plugins
