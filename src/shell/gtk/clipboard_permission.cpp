/*
 * Answers a view's clipboard permission requests by the address it shows when the request arrives.
 */
#include "shell/gtk/clipboard_permission.hpp"

#include <cstring>

namespace tolv::shell {

namespace {

gboolean permission_request_cb(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;  // WebKit's default (refusal) for the rest
  if (is_own_page_uri(webkit_web_view_get_uri(view)))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  // Marks the request as handled, so WebKit's default does not follow.
  return TRUE;
}

}  // namespace

bool is_own_page_uri(char const* uri) {
  constexpr char kOwn[] = "tolv://localhost/";
  return uri != nullptr && std::strncmp(uri, kOwn, sizeof kOwn - 1) == 0;
}

void answer_clipboard_permission_requests(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(permission_request_cb), nullptr);
}

}  // namespace tolv::shell
