#include "zarn_auth/service_config.hpp"

#include <gio/gio.h>

namespace tolv::zarn_auth {

namespace build {
extern std::string_view const kDefaultZarnUrl;
extern std::string_view const kEmbeddedRootsPem;
}  // namespace build

std::string_view default_zarn_url() { return build::kDefaultZarnUrl; }
std::string_view embedded_root_certificates() { return build::kEmbeddedRootsPem; }

int64_t system_now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

bool open_in_browser(std::string const& uri) {
  // Only https addresses of the service come here; anything else is refused rather than handed to a handler.
  if (uri.rfind("https://", 0) != 0) return false;
  GError* error = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  // The error text may quote the address, which carries the sign-in code: it is dropped unread.
  if (error) g_error_free(error);
  return ok == TRUE;
}

}  // namespace

ServiceConfig default_service_config() {
  ServiceConfig config;
  config.base_url = std::string(default_zarn_url());
  config.trusted_roots_pem = std::string(embedded_root_certificates());
  config.now_seconds = system_now_seconds;
  config.open_uri = open_in_browser;
  return config;
}

}  // namespace tolv::zarn_auth
