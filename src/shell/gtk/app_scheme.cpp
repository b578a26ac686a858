// The `tolv` scheme: answers only from the embedded table, never from the disk.
#include <libsoup/soup.h>

#include <optional>
#include <string>

#include "shell/asset_table.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/security_policy.hpp"

namespace tolv::shell {

namespace {

// A refusal reaches the page as a failed load, not as a response with an error status.
void finish_with_error(WebKitURISchemeRequest* request, std::string const& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answer(WebKitURISchemeRequest* request, Expected<ServedAsset, std::string> served) {
  if (!served) return finish_with_error(request, served.error());
  // WebKit may read the body after this function returns, so the bytes move to a heap string that
  // the GBytes deletes with its last reference.
  auto* body = new std::string(std::move(served->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // WebKit takes the bare type here: "text/html; charset=utf-8" becomes "text/html". Without a
  // semicolon, find() gives npos and the whole string stays. The header below keeps the
  // parameters.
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

// Assets this large (the whole body faces, 2.7 MB each) are unpacked on a worker: on the main thread each held every
// request behind it, the page's modules among them, for about 25 ms.
constexpr uint32_t kUnpackOnWorkerFrom = 256 * 1024;

// Carries one request to the worker and back. The task owns it; the worker fills `served` before
// it returns the task and the callback reads it only afterwards, so no lock is needed.
struct LargeAnswer {
  WebKitURISchemeRequest* request;  // a reference of its own until answered
  // Borrowed, so the table must outlive every running task.
  AssetTable const* assets;
  std::string path;
  bool remote_images;
  std::optional<Expected<ServedAsset, std::string>> served;
};

void answer_on_worker(WebKitURISchemeRequest* request, AssetTable const& assets, std::string path, bool remote_images) {
  // The scheme handler returns before the answer exists; this reference keeps the request alive
  // until the task data is freed.
  auto* pending = new LargeAnswer{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), &assets, std::move(path),
                                  remote_images, std::nullopt};
  // The callback runs on the main thread, where WebKit takes its answers.
  GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer) {
    auto* p = static_cast<LargeAnswer*>(g_task_get_task_data(G_TASK(result)));
    answer(p->request, std::move(*p->served));
  }, nullptr);
  g_task_set_task_data(task, pending, [](gpointer data) {
    auto* p = static_cast<LargeAnswer*>(data);
    g_object_unref(p->request);
    delete p;
  });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* p = static_cast<LargeAnswer*>(data);
    // Only the unpacking happens here; no WebKit call is made from the worker.
    p->served = serve_asset(*p->assets, p->path, p->remote_images);
    g_task_return_boolean(task, TRUE);
  });
  // GTask holds its own reference until the callback has run, so ours can go at once.
  g_object_unref(task);
}

// Runs for each request to the scheme: turns the address into an asset path, settles whether
// remote images are allowed, then answers directly or through a worker.
void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto const& shell = *static_cast<GtkShell const*>(data);
  char const* uri = webkit_uri_scheme_request_get_uri(request);
  auto path = app_request_path(uri ? uri : "");
  if (!path) return finish_with_error(request, "unknown host");
  auto const& allowed = shell.handlers().remote_images_allowed;
  // An unset handler counts as no. It is asked here, before any hand-over, so the worker gets a
  // plain bool and never calls into the shell.
  bool remote_images = allowed && allowed();
  AssetEntry const* entry = find_asset(shell.assets(), *path);
  // An entry of 262144 bytes goes to the worker, one of 262143 is answered here. A path without an
  // entry also stays here, and serve_asset decides its result.
  if (entry && entry->size >= kUnpackOnWorkerFrom)
    return answer_on_worker(request, shell.assets(), std::string(*path), remote_images);
  answer(request, serve_asset(shell.assets(), *path, remote_images));
}

}  // namespace

// The context keeps a plain pointer to the shell, which must therefore outlive any request. The
// const_cast only fits the gpointer parameter; on_request reads it back as const.
void register_app_scheme(WebKitWebContext* context, GtkShell const& shell) {
  webkit_web_context_register_uri_scheme(context, "tolv", on_request, const_cast<GtkShell*>(&shell), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Lets WebKit treat these pages as a secure origin, as with https; the next call lets requests
  // to the scheme go through CORS checks.
  webkit_security_manager_register_uri_scheme_as_secure(security, "tolv");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tolv");
}

}  // namespace tolv::shell
