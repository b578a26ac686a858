/*
 * Performs one blocking GET with a libcurl handle made for that call. https_get checks the scheme,
 * fills a Transfer and gives curl its address; curl then calls write_body for the body's pieces
 * while curl_easy_perform runs. write_body keeps the size cap and sends a 2xx body to the sink or
 * into the Transfer; to stop early it sets a flag and returns 0. Afterwards https_get turns the
 * flags, and then curl's own result, into an error text or a response.
 */
#include "update_service/http_fetch.hpp"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace tolv::update_service {

namespace {

// State of one transfer, shared by https_get and write_body. The pointers are borrowed: they refer
// to the handle and to parameters of https_get, all of which outlive curl_easy_perform.
struct Transfer {
  CURL* handle = nullptr;
  uint64_t max = 0;
  ChunkReport const* on_chunk = nullptr;
  BodySink const* body_sink = nullptr;
  std::string body;
  uint64_t received = 0;
  bool too_large = false;
  bool unwritten = false;
  bool checked = false;
  long status = 0;
  std::optional<uint64_t> total;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t n = size * count;
  // The response headers are in by the first body piece, so status and length are read once, here.
  // A length of -1 means that none was announced and leaves total empty.
  if (!transfer->checked) {
    transfer->checked = true;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &transfer->status);
    curl_off_t length = -1;
    curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) transfer->total = static_cast<uint64_t>(length);
    if (transfer->total && *transfer->total > transfer->max) {
      transfer->too_large = true;
      return 0;
    }
  }
  // Counts the bytes that really arrive, which also covers a body without an announced length and
  // the body of an error page. With max 100 and 90 received, a piece of 10 passes and one of 11
  // stops the transfer.
  if (transfer->received + n > transfer->max) {
    transfer->too_large = true;
    return 0;
  }
  transfer->received += n;
  if (transfer->status < 200 || transfer->status > 299) return n;  // an error page is read and dropped
  if (transfer->body_sink && *transfer->body_sink) {
    if (!(*transfer->body_sink)(std::string_view(data, n))) {
      transfer->unwritten = true;
      return 0;
    }
  } else {
    transfer->body.append(data, n);
  }
  // Reached only after the piece was stored, so progress does not run ahead of the sink.
  if (transfer->on_chunk && *transfer->on_chunk) (*transfer->on_chunk)(n, transfer->total);
  return n;
}

struct EasyFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

}  // namespace

Expected<FetchResponse, std::string> https_get(UpdateConfig const& config, std::string const& url,
                                               std::string_view accept, uint64_t max_bytes,
                                               std::chrono::milliseconds total_timeout,
                                               ChunkReport const& on_chunk, BodySink const& body_sink) {
  static std::once_flag once;
  // Global set-up has to happen before the first easy handle; call_once makes simultaneous first
  // calls wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!url.starts_with("https://")) return unexpected("the update address is not https: " + url);
  std::unique_ptr<CURL, EasyFree> h(curl_easy_init());
  if (!h) return unexpected(std::string("the HTTP client could not be started"));
  Transfer transfer;
  transfer.handle = h.get();
  transfer.max = max_bytes;
  transfer.on_chunk = &on_chunk;
  transfer.body_sink = &body_sink;
  std::string accept_line = "Accept: " + std::string(accept);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, accept_line.c_str()),
                                                                      curl_slist_free_all);
  // NOCOPY lets curl read the certificates straight from config, which must stay unchanged until
  // the transfer ends.
  curl_blob roots{const_cast<char*>(config.trusted_roots_pem.data()), config.trusted_roots_pem.size(),
                  CURL_BLOB_NOCOPY};
  CURL* c = h.get();
  // The chain stops at the first refused option, and then no request is made. NOSIGNAL keeps curl
  // from using signals for its time-outs, which matters in a program with several threads.
  bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config.connect_timeout.count())) ==
                CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout.count())) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(config.low_speed_time.count())) ==
                CURLE_OK &&
            // An announced size above the cap is refused before the body.
            curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes)) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  // With no configured roots the option stays unset, which leaves curl on its default store.
  if (ok && !config.trusted_roots_pem.empty()) ok = curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK;
  if (!ok) return unexpected(std::string("the HTTP client could not be configured"));
  CURLcode result = curl_easy_perform(c);
  // The flags are looked at before the general result, because a stop by write_body reaches curl
  // only as a write error and would hide the real cause.
  if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED) return unexpected("the download from " + url + " is larger than allowed");
  if (transfer.unwritten) return unexpected("the download from " + url + " could not be written to disk");
  if (result != CURLE_OK) return unexpected("the request to " + url + " failed: " + curl_easy_strerror(result));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  FetchResponse response;
  response.status = status;
  if (status >= 200 && status <= 299) response.body = std::move(transfer.body);
  return response;
}

}  // namespace tolv::update_service
