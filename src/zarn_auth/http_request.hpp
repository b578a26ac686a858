#pragma once
// One HTTPS request over libcurl, as every call to the service makes it: a fresh handle per call, TLS checked
// against the configured roots only (never the system store), https only, no redirects followed, a total
// time-out, no user-agent, proxies from the environment. Request headers are never logged or shown.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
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

class ResponseStream;

// One part of a multipart/form-data body. The bytes are shared, not copied, for the length of the transfer.
struct FormPart {
  std::string name;
  std::optional<std::string> filename;
  std::shared_ptr<std::string const> data;
};

// A request being built: the address, method, headers and body. Sent whole (`send`) by the sign-in calls, or
// opened as a stream (`open_stream`) by calls that read their answer in chunks.
class ServiceRequest {
 public:
  // "Invalid Zarn URL." when the address does not parse.
  static AppResult<ServiceRequest> start(ServiceConfig const& config, std::string_view method,
                                          std::string_view address, std::chrono::milliseconds timeout);

  // Sent as "Authorization: Bearer <token>".
  ServiceRequest& bearer(std::string_view token);
  ServiceRequest& header(std::string line);
  ServiceRequest& json_body(std::string body);  // also sets "Content-Type: application/json"
  // A multipart/form-data body (streams only); curl writes the boundary and the content type.
  ServiceRequest& form(std::vector<FormPart> parts);

  // Reads at most `max_body` bytes of answer (announced or received); more is a failed send.
  Expected<HttpResponse, HttpFailure> send(size_t max_body) const;
  // Sends and waits until the answer's header block is complete; the body is then read from the stream.
  Expected<std::unique_ptr<ResponseStream>, HttpFailure> open_stream() const;

  std::string const& address() const { return address_; }

 private:
  ServiceRequest() = default;
  ServiceConfig const* config_ = nullptr;
  std::string method_;
  std::string address_;
  std::chrono::milliseconds timeout_{0};
  std::vector<std::string> headers_;
  std::string body_;
  bool has_body_ = false;
  std::vector<FormPart> form_;
};

// An answer whose body is read in chunks, each wait bounded, so the reader can look at a cancellation between
// reads. The request's total time-out still ends the whole transfer.
class ResponseStream {
 public:
  ~ResponseStream();
  ResponseStream(ResponseStream const&) = delete;
  ResponseStream& operator=(ResponseStream const&) = delete;

  long status() const { return status_; }
  // The Content-Length the answer announced, if any.
  std::optional<int64_t> announced_length() const;
  enum class Read {
    Data,     // `out` holds the bytes received since the last read
    Waiting,  // nothing arrived within the wait
    End,      // the body is complete
    Failed,   // reset, cut, time-out
  };
  Read read_chunk(std::chrono::milliseconds wait, std::string& out);

 private:
  friend class ServiceRequest;
 public:
  struct Transfer;

 private:
  explicit ResponseStream(std::unique_ptr<Transfer> transfer);
  bool pump(std::chrono::milliseconds wait);  // false when the transfer could not be driven
  std::unique_ptr<Transfer> transfer_;
  long status_ = 0;
};

// Blocking answers of the sign-in service are small; a larger one is refused rather than buffered.
inline constexpr size_t kMaxAuthResponseBytes = 1 << 20;

}  // namespace tolv::zarn_auth
