#pragma once
// One HTTPS request over libcurl, as every call to the service makes it: a fresh handle per call, TLS checked
// against the configured roots only (never the system store), https only, no redirects followed, a total
// time-out, no user-agent, proxies from the environment. Request headers are never logged or shown.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/app_error.hpp"
#include "zarn_auth/service_config.hpp"

namespace tolv::zarn_auth {

struct HttpResponse {
  long status = 0;
  std::string body;
};

enum class HttpFailure {
  ClientUnavailable,  // the handle could not be made or configured
  SendFailed,         // connection, TLS, time-out, a reset, or a body past the limit
};

class BlockingRequest {
 public:
  // "Invalid Zarn URL." when the address does not parse.
  static AppResult<BlockingRequest> start(ServiceConfig const& config, std::string_view method,
                                          std::string_view address, std::chrono::milliseconds timeout);

  // Sent as "Authorization: Bearer <token>".
  BlockingRequest& bearer(std::string_view token);
  BlockingRequest& header(std::string line);
  BlockingRequest& json_body(std::string body);  // also sets "Content-Type: application/json"

  // Reads at most `max_body` bytes of answer (announced or received); more is a failed send.
  Expected<HttpResponse, HttpFailure> send(size_t max_body) const;

  std::string const& address() const { return address_; }

 private:
  BlockingRequest() = default;
  ServiceConfig const* config_ = nullptr;
  std::string method_;
  std::string address_;
  std::chrono::milliseconds timeout_{0};
  std::vector<std::string> headers_;
  std::string body_;
  bool has_body_ = false;
};

// Blocking answers of the sign-in service are small; a larger one is refused rather than buffered.
inline constexpr size_t kMaxAuthResponseBytes = 1 << 20;

}  // namespace tolv::zarn_auth
