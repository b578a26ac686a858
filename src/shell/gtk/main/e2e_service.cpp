/*
 * Builds the test build's service configuration from two environment variables. It starts from the
 * default configuration and turns the service address and the URI handler towards 127.0.0.1. If an
 * address is given, it then checks it and loads the certificates that go with it. A bad value ends
 * the process with status 2 instead of falling back to the closed port.
 */
#include "shell/gtk/main/e2e_service.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "zarn_auth/service_config.hpp"

namespace tolv::e2e {

namespace {

std::string env(char const* name) {
  char const* v = std::getenv(name);
  return v ? v : "";
}

[[noreturn]] void refuse(char const* why) {
  std::fprintf(stderr, "tolv-e2e: %s\n", why);
  std::exit(2);
}

// Only this machine: a test must never send a session to another host.
bool is_local_https(std::string_view url) {
  constexpr std::string_view prefix = "https://127.0.0.1:";
  if (url.substr(0, prefix.size()) != prefix) return false;
  std::string_view port = url.substr(prefix.size());
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

zarn_auth::ServiceConfig test_service_from_env() {
  auto config = zarn_auth::default_service_config();
  config.base_url = "https://127.0.0.1:9";
  // Opens nothing: it just answers whether the address is local.
  config.open_uri = [](std::string const& uri) { return uri.rfind("https://127.0.0.1:", 0) == 0; };
  std::string url = env("TOLV_E2E_ZARN_URL");
  if (!url.empty()) {
    if (!is_local_https(url)) refuse("TOLV_E2E_ZARN_URL must be https://127.0.0.1:<port>");
    std::ifstream in(env("TOLV_E2E_ZARN_ROOTS"), std::ios::binary);
    std::stringstream pem;
    pem << in.rdbuf();
    if (!in || pem.str().find("-----BEGIN CERTIFICATE-----") == std::string::npos)
      refuse("TOLV_E2E_ZARN_ROOTS must name a PEM certificate file");
    config.base_url = url;
    config.trusted_roots_pem = pem.str();
  }
  return config;
}

}  // namespace tolv::e2e
