#include "zarn_auth/http_request.hpp"

#include <curl/curl.h>
#include <memory>
#include <mutex>

#include "zarn_auth/service_url.hpp"

namespace tolv::zarn_auth {

namespace {

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Sink {
  std::string* body;
  size_t limit;
  bool overflow = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->body->size() + n > sink->limit) {
    sink->overflow = true;
    return 0;  // aborts the transfer
  }
  sink->body->append(data, n);
  return n;
}

}  // namespace

AppResult<BlockingRequest> BlockingRequest::start(ServiceConfig const& config, std::string_view method,
                                                  std::string_view address, std::chrono::milliseconds timeout) {
  auto parsed = parse_request_address(address);
  if (!parsed) return unexpected(parsed.error());
  BlockingRequest request;
  request.config_ = &config;
  request.method_ = std::string(method);
  request.address_ = std::move(*parsed);
  request.timeout_ = timeout;
  // An empty "Expect:" stops curl from waiting for "100 Continue" before a body.
  request.headers_.push_back("Expect:");
  return request;
}

BlockingRequest& BlockingRequest::bearer(std::string_view token) {
  return header("Authorization: Bearer " + std::string(token));
}

BlockingRequest& BlockingRequest::header(std::string line) {
  headers_.push_back(std::move(line));
  return *this;
}

BlockingRequest& BlockingRequest::json_body(std::string body) {
  body_ = std::move(body);
  has_body_ = true;
  return header("Content-Type: application/json");
}

Expected<HttpResponse, HttpFailure> BlockingRequest::send(size_t max_body) const {
  global_init_once();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return unexpected(HttpFailure::ClientUnavailable);
  CURL* h = handle.get();

  std::unique_ptr<curl_slist, ListDeleter> list;
  for (auto const& line : headers_) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return unexpected(HttpFailure::ClientUnavailable);
    (void)list.release();
    list.reset(grown);
  }

  HttpResponse response;
  Sink sink{&response.body, max_body};
  curl_blob roots{const_cast<char*>(config_->trusted_roots_pem.data()), config_->trusted_roots_pem.size(),
                  CURL_BLOB_COPY};

  bool ok = curl_easy_setopt(h, CURLOPT_URL, address_.c_str()) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count())) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK &&
            // Debian's libcurl would otherwise also consult /etc/ssl/certs.
            curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body)) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get()) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
  if (ok && has_body_) {
    ok = curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size())) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_POSTFIELDS, body_.data()) == CURLE_OK;
  }
  if (ok && method_ != (has_body_ ? "POST" : "GET"))
    ok = curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_.c_str()) == CURLE_OK;
  if (!ok) return unexpected(HttpFailure::ClientUnavailable);

  if (curl_easy_perform(h) != CURLE_OK) return unexpected(HttpFailure::SendFailed);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace tolv::zarn_auth
