/*
 * Connects the web view's requests for the program's scheme to the embedded assets.
 * register_asset_scheme() hands WebKit the callback serve() together with a heap copy of the table
 * and the policy. For each request serve() looks the path up and finishes the request with either
 * a not-found error or a complete response with its headers. asset_url() builds addresses whose
 * path serve() can resolve.
 */
#include "src/shell/asset_scheme.h"

#include <libsoup/soup.h>

#include <iostream>

namespace quelto::shell {
namespace {

struct SchemeParts {
  AssetTable table;
  std::string policy;
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& parts = *static_cast<const SchemeParts*>(data);
  const AssetTable& table = parts.table;
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  // The request path comes with its leading slash, while the table is asked without it:
  // "/index.html" is looked up as "index.html".
  if (path.starts_with('/')) path.remove_prefix(1);
  auto served = serve_asset(table, path, std::cerr);
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
    // Each request has to be finished, or the page would wait for it; the error stays ours to free
    // afterwards.
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes move to the heap because WebKit may read the stream after this function has
  // returned.
  auto* owned = new std::string(std::move(served->bytes));
  // The GBytes points into the string's buffer without copying it, so its free function deletes
  // the whole string once the last reference is gone.
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  // The page's own requests (fetch) see only what is in the headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", served->content_type.c_str());
  soup_message_headers_replace(headers, "Content-Security-Policy", parts.policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only our own references: the response holds the stream, and the stream holds the
  // bytes, for as long as WebKit needs them.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

std::string asset_url(std::string_view entry) {
  while (entry.starts_with('/')) entry.remove_prefix(1);
  return std::string(kAssetScheme) + "://localhost/" + std::string(entry);
}

void register_asset_scheme(WebKitWebContext* context, AssetTable table, std::string policy) {
  // Lives as long as the context, which lives until exit.
  auto* held = new SchemeParts{table, std::move(policy)};
  webkit_web_context_register_uri_scheme(context, kAssetScheme, serve, held,
                                         [](gpointer p) { delete static_cast<SchemeParts*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

}  // namespace quelto::shell
