/*
 * Serves the app's embedded files to WebKit through the app's own URI scheme.
 * register_asset_scheme installs serve_asset as the handler for kAppScheme and marks the scheme
 * secure and CORS-enabled. Each request is checked against the app origin, its decoded path is
 * resolved in the asset table, and the Brotli-compressed content is expanded and answered with
 * status 200, its content type and a Content-Security-Policy header. Any failure finishes the
 * request with a not-found error instead of a body.
 */
#include "host/asset_scheme_linux.h"

#include <libsoup/soup.h>

#include "config/asset_table.h"
#include "host/app_origin.h"
#include "host/app_state_linux.h"
#include "logging/log.h"

namespace corvane::host {
namespace {

constexpr std::string_view kLogTarget = "corvane_host::webview";

// The page uses no frames, plug-ins or workers: its documents may load none, so
// no document of another origin runs inside the app's page.
constexpr const char* kContentSecurityPolicy = "frame-src 'none'; child-src 'none'; object-src 'none'";

// The request's path without its percent escapes. A path that cannot be decoded
// names no embedded file; taken as sent, it gets the page shell like any other.
std::string request_path(WebKitURISchemeRequest* request) {
  const char* sent = webkit_uri_scheme_request_get_path(request);
  if (!sent) return {};
  // A path with escapes that cannot be decoded gives null here, and the path as sent is then
  // looked up instead.
  char* decoded = g_uri_unescape_string(sent, nullptr);
  if (!decoded) return sent;
  std::string path = decoded;
  g_free(decoded);
  return path;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<AppState*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // Every failure reaches the page as G_IO_ERROR_NOT_FOUND carrying the reason and the full URI.
  auto fail = [&](std::string_view why) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s: %s", std::string(why).c_str(), uri.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  if (!is_app_origin(uri)) return fail("not the app's origin");

  const auto asset = config::resolve_asset(*app->context.assets, request_path(request));
  if (!asset) return fail("no such file");
  auto content = config::decompress_brotli(asset->brotli);
  if (!content) {
    LOG_ERROR(kLogTarget, "{}: {}", asset->path, content.error().long_form());
    return fail("unreadable file");
  }

  const auto type = std::string(config::content_type_for(asset->path));
  const auto size = static_cast<gint64>(content->size());
  // The decompressed bytes move to the heap so the GBytes can use them without a copy; the free
  // function deletes the vector once the last reference to the bytes is gone.
  auto* bytes = new std::vector<std::uint8_t>(std::move(*content));
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(),
      [](gpointer owner) { delete static_cast<std::vector<std::uint8_t>*>(owner); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  // The memory stream holds its own reference to the bytes, so the local one is dropped at once.
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request has been finished with the response, so only the local references to response and
  // stream are released here.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, AppState& app) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve_asset, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Registering the scheme as secure and CORS-enabled lets pages served under it count as a secure
  // origin and make CORS requests to it.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace corvane::host
