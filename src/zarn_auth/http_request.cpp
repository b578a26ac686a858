/*
 * Sends HTTPS requests through libcurl, either whole or as a stream. A ServiceRequest collects
 * address, headers and body; send() blocks until the full response is in memory, while
 * open_stream() returns once the response headers are complete and leaves the body to
 * read_chunk(). Both ways share configure() and a Sink, which the curl callbacks fill. A stream
 * makes progress only while its methods are called, as no thread works behind it.
 */
#include "zarn_auth/http_request.hpp"

#include <curl/curl.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "zarn_auth/service_url.hpp"

namespace tolv::zarn_auth {

namespace {

// Both ways of sending call this before they create a handle. call_once makes threads that arrive
// together wait until the one initialisation has finished.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// What the two curl callbacks write to during one transfer. curl holds its address, so it must
// stay in place until the transfer is over.
struct Sink {
  std::string body;
  size_t limit = SIZE_MAX;
  bool headers_done = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // Returning a count other than the one offered makes curl fail the transfer. With a limit of 10
  // and 8 bytes held, a chunk of 3 is refused whole; exactly 10 bytes are accepted.
  if (sink->body.size() + n > sink->limit) return 0;  // aborts the transfer
  sink->body.append(data, n);
  return n;
}

// Marks the end of the final header block; a new status line (after a 1xx) starts a new block.
size_t read_header(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    int code = 0;
    size_t space = line.find(' ');
    if (space != std::string_view::npos && space + 4 <= line.size())
      code = (line[space + 1] - '0') * 100 + (line[space + 2] - '0') * 10 + (line[space + 3] - '0');
    sink->headers_done = false;
    if (code >= 100 && code < 200) return size * count;
  } else if (line == "\r\n" || line == "\n") {
    sink->headers_done = true;
  }
  return size * count;
}

// An append that fails returns null and leaves the old list intact, so the result goes to a second
// pointer first and the list can still be freed. No lines give a null list with `ok` true, hence
// the separate flag.
HeaderList header_list(std::vector<std::string> const& lines, bool& ok) {
  curl_slist* list = nullptr;
  ok = true;
  for (auto const& line : lines) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) {
      ok = false;
      break;
    }
    list = grown;
  }
  return HeaderList(list);
}

}  // namespace

// The options every service request has, whichever way it is driven.
static bool configure(CURL* h, ServiceConfig const& config, std::string const& address, std::string const& method,
                      std::chrono::milliseconds timeout, curl_slist* headers, std::string const* body, Sink* sink) {
  // The copy flag gives curl its own certificates, so this blob may end with the function.
  curl_blob roots{const_cast<char*>(config.trusted_roots_pem.data()), config.trusted_roots_pem.size(),
                  CURL_BLOB_COPY};
  // The first option that fails ends the chain, and the callers then send nothing. Redirects stay
  // off, so a 3xx comes back as the response and the headers, with any bearer token, go to the
  // given address alone. The time-out covers the whole transfer, including a stream's body.
  bool ok = curl_easy_setopt(h, CURLOPT_URL, address.c_str()) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK &&
            // Debian's libcurl would otherwise also consult /etc/ssl/certs.
            curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_WRITEDATA, sink) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, read_header) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_HEADERDATA, sink) == CURLE_OK;
  // Lets curl refuse a response whose announced length is already too large; write_body enforces
  // the limit when no length is announced.
  if (ok && sink->limit != SIZE_MAX)
    ok = curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink->limit)) == CURLE_OK;
  // The explicit size allows zero bytes in the body. curl keeps the pointer without copying, so
  // the body must outlive the transfer.
  if (ok && body) {
    ok = curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size())) == CURLE_OK &&
         curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data()) == CURLE_OK;
  }
  // curl already uses POST with a body and GET without one, so the name is set just for other
  // cases, such as PUT with a body or DELETE without.
  if (ok && method != (body ? "POST" : "GET"))
    ok = curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
  return ok;
}

AppResult<ServiceRequest> ServiceRequest::start(ServiceConfig const& config, std::string_view method,
                                                std::string_view address, std::chrono::milliseconds timeout) {
  auto parsed = parse_request_address(address);
  if (!parsed) return unexpected(parsed.error());
  ServiceRequest request;
  // Only the address of the configuration is kept, so it must outlive the request and each send
  // made from it.
  request.config_ = &config;
  request.method_ = std::string(method);
  request.address_ = std::move(*parsed);
  request.timeout_ = timeout;
  // An empty "Expect:" stops curl from waiting for "100 Continue" before a body.
  request.headers_.push_back("Expect:");
  return request;
}

ServiceRequest& ServiceRequest::bearer(std::string_view token) {
  return header("Authorization: Bearer " + std::string(token));
}

ServiceRequest& ServiceRequest::header(std::string line) {
  headers_.push_back(std::move(line));
  return *this;
}

// Replaces parts given earlier. open_stream() attaches them to the transfer.
ServiceRequest& ServiceRequest::form(std::vector<FormPart> parts) {
  form_ = std::move(parts);
  return *this;
}

ServiceRequest& ServiceRequest::json_body(std::string body) {
  body_ = std::move(body);
  // A flag of its own, because an empty body must still be sent as a body of length zero.
  has_body_ = true;
  return header("Content-Type: application/json");
}

// Each call makes its own handle and leaves the request unchanged, so it can be sent again. An
// HTTP error status is a normal response here; SendFailed means the transfer itself failed, which
// includes a body over `max_body`.
Expected<HttpResponse, HttpFailure> ServiceRequest::send(size_t max_body) const {
  global_init_once();
  EasyHandle handle(curl_easy_init());
  if (!handle) return unexpected(HttpFailure::ClientUnavailable);
  bool listed = false;
  HeaderList list = header_list(headers_, listed);
  Sink sink;
  sink.limit = max_body;
  if (!listed || !configure(handle.get(), *config_, address_, method_, timeout_, list.get(),
                            has_body_ ? &body_ : nullptr, &sink))
    return unexpected(HttpFailure::ClientUnavailable);
  if (curl_easy_perform(handle.get()) != CURLE_OK) return unexpected(HttpFailure::SendFailed);
  HttpResponse response;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

// --- streams ---

namespace {
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
// Serves one part's bytes from the shared buffer, so a large upload is not copied again.
struct PartSource {
  std::shared_ptr<std::string const> data;
  size_t at = 0;
};
size_t read_part(char* out, size_t size, size_t count, void* user) {
  auto* source = static_cast<PartSource*>(user);
  // With 10 bytes, 8 already read and room for 4, this gives 2. The next call gives 0, which curl
  // takes as the end of the part.
  size_t n = std::min(size * count, source->data->size() - source->at);
  std::memcpy(out, source->data->data() + source->at, n);
  source->at += n;
  return n;
}
// curl calls this to rewind a part when it has to send the form again. An offset equal to the size
// is valid and leaves nothing to read.
int seek_part(void* user, curl_off_t offset, int origin) {
  auto* source = static_cast<PartSource*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > source->data->size())
    return CURL_SEEKFUNC_CANTSEEK;
  source->at = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}
}  // namespace

// Everything one stream needs, kept on the heap so that the addresses given to curl stay the same
// when ownership moves. Members are destroyed in reverse order, so the form goes before the
// sources it reads from.
struct ResponseStream::Transfer {
  std::vector<std::unique_ptr<PartSource>> sources;  // before `mime`: the form reads from them
  std::unique_ptr<curl_mime, MimeDeleter> mime;
  EasyHandle easy;
  std::unique_ptr<CURLM, MultiDeleter> multi;
  HeaderList headers;
  std::string body;  // the request body, alive for the transfer
  Sink sink;
  bool added = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  ~Transfer() {
    // Runs before the members are destroyed, so the easy handle leaves the multi handle while both
    // exist. The flag skips this when open_stream() gave up before adding it.
    if (added) curl_multi_remove_handle(multi.get(), easy.get());
  }
};

ResponseStream::ResponseStream(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
ResponseStream::~ResponseStream() = default;

// Moves the transfer on by one step, after waiting up to `wait` for network activity; zero skips
// the wait. False means the multi interface failed. A transfer that ended badly still gives true,
// with its error in `result`.
bool ResponseStream::pump(std::chrono::milliseconds wait) {
  Transfer& t = *transfer_;
  int running = 0;
  if (wait.count() > 0 &&
      curl_multi_poll(t.multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK)
    return false;
  if (curl_multi_perform(t.multi.get(), &running) != CURLM_OK) return false;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(t.multi.get(), &left)) {
    if (message->msg == CURLMSG_DONE) {
      t.done = true;
      t.result = message->data.result;
    }
  }
  return true;
}

ResponseStream::Read ResponseStream::read_chunk(std::chrono::milliseconds wait, std::string& out) {
  Transfer& t = *transfer_;
  out.clear();
  // Buffered bytes come before the end state, so data that arrived ahead of a failure is still
  // delivered and Failed follows on a later call. `out` is empty at this point, so the swap also
  // empties the sink.
  auto take = [&]() -> std::optional<Read> {
    if (!t.sink.body.empty()) {
      out.swap(t.sink.body);
      return Read::Data;
    }
    if (t.done) return t.result == CURLE_OK ? Read::End : Read::Failed;
    return std::nullopt;
  };
  // Bytes may already be waiting from the header phase or an earlier step; they are returned
  // without touching the network.
  if (auto now = take()) return *now;
  if (!pump(wait)) return Read::Failed;
  if (auto after = take()) return *after;
  return Read::Waiting;
}

std::optional<int64_t> ResponseStream::announced_length() const {
  curl_off_t length = -1;
  // curl reports -1 when the response gave no length.
  if (curl_easy_getinfo(transfer_->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
    return std::nullopt;
  return static_cast<int64_t>(length);
}

static bool attach_form(std::vector<FormPart> const& form_, ResponseStream::Transfer& t) {
  if (form_.empty()) return true;
  t.mime.reset(curl_mime_init(t.easy.get()));
  if (!t.mime) return false;
  for (auto const& part : form_) {
    curl_mimepart* field = curl_mime_addpart(t.mime.get());
    if (!field || curl_mime_name(field, part.name.c_str()) != CURLE_OK) return false;
    if (part.filename && curl_mime_filename(field, part.filename->c_str()) != CURLE_OK) return false;
    auto source = std::make_unique<PartSource>();
    // A part without data is sent as an empty one, so the read callback need not test for null.
    source->data = part.data ? part.data : std::make_shared<std::string const>();
    if (curl_mime_data_cb(field, static_cast<curl_off_t>(source->data->size()), read_part, seek_part, nullptr,
                          source.get()) != CURLE_OK)
      return false;
    // curl holds the plain pointer to this source. Moving the unique_ptr, or growing the vector,
    // does not move the object itself.
    t.sources.push_back(std::move(source));
  }
  return curl_easy_setopt(t.easy.get(), CURLOPT_MIMEPOST, t.mime.get()) == CURLE_OK;
}

Expected<std::unique_ptr<ResponseStream>, HttpFailure> ServiceRequest::open_stream() const {
  global_init_once();
  auto t = std::make_unique<ResponseStream::Transfer>();
  t->easy.reset(curl_easy_init());
  t->multi.reset(curl_multi_init());
  if (!t->easy || !t->multi) return unexpected(HttpFailure::ClientUnavailable);
  bool listed = false;
  t->headers = header_list(headers_, listed);
  // The transfer gets its own copy of the body, as curl reads from it after this function has
  // returned and the request may be gone.
  t->body = body_;
  if (!listed || !configure(t->easy.get(), *config_, address_, method_, timeout_, t->headers.get(),
                            has_body_ ? &t->body : nullptr, &t->sink) ||
      !attach_form(form_, *t) || curl_multi_add_handle(t->multi.get(), t->easy.get()) != CURLM_OK)
    return unexpected(HttpFailure::ClientUnavailable);
  t->added = true;
  std::unique_ptr<ResponseStream> stream(new ResponseStream(std::move(t)));
  ResponseStream::Transfer& transfer = *stream->transfer_;
  // Until the header block is complete, or the transfer ends (the total time-out bounds this loop).
  if (!stream->pump(std::chrono::milliseconds(0))) return unexpected(HttpFailure::SendFailed);
  // Body bytes that arrive in the same step as the headers stay in the sink for the first
  // read_chunk().
  while (!transfer.sink.headers_done && !transfer.done)
    if (!stream->pump(std::chrono::milliseconds(100))) return unexpected(HttpFailure::SendFailed);
  // The transfer ended before a full header block, as when the connection fails. If it fails after
  // the headers, the stream is still returned and read_chunk() reports the failure.
  if (!transfer.sink.headers_done) return unexpected(HttpFailure::SendFailed);
  curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &stream->status_);
  return stream;
}

}  // namespace tolv::zarn_auth
