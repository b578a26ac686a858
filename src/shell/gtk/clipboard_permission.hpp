#pragma once

#include <webkit2/webkit2.h>

namespace tolv::shell {

// The page's own clipboard (the fallback when a host clipboard command fails) asks WebKit for permission; only a
// page of our own scheme gets it, every other request is refused.
void answer_clipboard_permission_requests(WebKitWebView* view);

// Whether a page address is one of our own pages (tolv://localhost/...).
bool is_own_page_uri(char const* uri);

}  // namespace tolv::shell
