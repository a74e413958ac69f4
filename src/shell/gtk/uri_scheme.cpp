/*
 * Answers page requests on the application's scheme from the asset provider. Registration hands
 * the provider to WebKit as user data, which comes back with each request; the address is reduced
 * to a path and query, looked up, and the result wrapped in a WebKit response. An address that
 * does not parse or names another host is logged and finished with an error instead.
 */
#include "shell/gtk/uri_scheme.hpp"

#include <libsoup/soup.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/assets/asset_protocol.hpp"
#include "shell/gtk/app_origin.hpp"
#include "base/log/log.hpp"

namespace zelvoft {
namespace {

// The request target as the page named it: the path (still percent-encoded) and any query.
// Answers nothing for an address of another host, which is not ours to answer.
std::optional<std::string> request_target_of(const char* uri) {
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed) return std::nullopt;
    std::optional<std::string> target;
    const char* host = g_uri_get_host(parsed);
    if (host && app_origin::kHost == host) {
        // The fragment is left out: a path of /a%20b with query x=1 and fragment top gives
        // "/a%20b?x=1".
        target = g_uri_get_path(parsed);
        if (const char* query = g_uri_get_query(parsed)) {
            *target += '?';
            *target += query;
        }
    }
    g_uri_unref(parsed);
    return target;
}

void finish(WebKitURISchemeRequest* request, AssetResponse answer) {
    // The body moves to the heap because WebKit may read the stream after this function has
    // returned. The GBytes borrows the vector's memory without a copy and deletes the vector when
    // its last reference goes.
    auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](void* owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    // Pages are sent as UTF-8 text; saying so keeps WebKit from guessing another encoding.
    std::string content_type = answer.content_type;
    if (content_type == "text/html") content_type += "; charset=utf-8";
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", answer.allow_origin.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Only this function's own references are dropped here; the request keeps the response, and
    // through it the stream and bytes, for as long as it needs them.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void answer_request(WebKitURISchemeRequest* request, void* assets) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const auto target = request_target_of(uri);
    if (!target) {
        log::target("app_lib::desktop")->warn("Refused page request for {}", uri);
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not an address of this application");
        // A refused request must be finished too, or its load would stay pending. WebKit takes its
        // own copy of the error, so this one is freed here.
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    finish(request, serve_asset(*static_cast<const AssetProvider*>(assets), *target, app_origin::kOrigin));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetProvider& assets) {
    const std::string scheme(app_origin::kScheme);
    // The cast only fits the provider through the untyped user data; answer_request reads it as
    // const again. No destroy callback is passed, since the context does not own the provider.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &answer_request,
                                           const_cast<AssetProvider*>(&assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace zelvoft
