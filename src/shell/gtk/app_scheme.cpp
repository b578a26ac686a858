// The `tolv` scheme: answers only from the embedded table, never from the disk.
#include <libsoup/soup.h>

#include "shell/gtk/gtk_shell.hpp"
#include "shell/security_policy.hpp"

namespace tolv::shell {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, std::string const& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto const& shell = *static_cast<GtkShell const*>(data);
  char const* uri = webkit_uri_scheme_request_get_uri(request);
  auto path = app_request_path(uri ? uri : "");
  if (!path) return finish_with_error(request, "unknown host");
  auto const& allowed = shell.handlers().remote_images_allowed;
  auto served = serve_asset(shell.assets(), *path, allowed && allowed());
  if (!served) return finish_with_error(request, served.error());

  auto* body = new std::string(std::move(served->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  std::string mime = served->content_type.substr(0, served->content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, GtkShell const& shell) {
  webkit_web_context_register_uri_scheme(context, "tolv", on_request, const_cast<GtkShell*>(&shell), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tolv");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tolv");
}

}  // namespace tolv::shell
