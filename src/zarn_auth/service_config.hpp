#pragma once
// What the service client is given at start-up: the base address, the roots to trust, the time-outs, a clock and
// the browser opener. The program always uses default_service_config() (the build setting and the embedded
// roots); only tests build another one, pointing at a fake service on 127.0.0.1 with their own certificate.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tolv::zarn_auth {

// The built-in service address (the TOLV_DEFAULT_ZARN_URL build setting), an https origin in normal form.
std::string_view default_zarn_url();
// The PEM bundle of public roots embedded at build time.
std::string_view embedded_root_certificates();

struct ServiceTimeouts {
  std::chrono::milliseconds poll{10'000};
  std::chrono::milliseconds refresh{12'000};
  std::chrono::milliseconds ai_request{600'000};
  std::chrono::milliseconds session_check{8'000};
  std::chrono::milliseconds stream_chunk{500};
};

struct ServiceConfig {
  std::string base_url;           // validated like any address before every use
  std::string trusted_roots_pem;  // the only certificates the client trusts
  ServiceTimeouts timeouts;
  int64_t refresh_margin_seconds = 120;
  std::function<int64_t()> now_seconds;               // Unix seconds
  std::function<bool(std::string const&)> open_uri;   // hands an https address to the default browser
};

// The program's configuration: default_zarn_url(), the embedded roots, the specified time-outs, the system clock
// and GIO's default-handler launch.
ServiceConfig default_service_config();

int64_t system_now_seconds();

}  // namespace tolv::zarn_auth
