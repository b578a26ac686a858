#pragma once
// One blocking HTTPS GET over libcurl for the updater: https only, no redirects (a 3xx is just a status), TLS
// checked against the configured roots or the system store, a connect time-out, a stall limit, a total time-out
// and a size cap that an announced Content-Length meets before any body is read. Proxies from the environment.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/expected.hpp"
#include "update_service/update_config.hpp"

namespace tolv::update_service {

struct FetchResponse {
  long status = 0;
  std::string body;  // empty for a status outside 200-299
};

// Per body chunk of a 2xx answer: its length and the Content-Length when sent.
using ChunkReport = std::function<void(uint64_t length, std::optional<uint64_t> total)>;
// Where the body of a 2xx answer goes as it arrives, instead of into `FetchResponse::body`; false stops the
// transfer (a write that failed).
using BodySink = std::function<bool(std::string_view chunk)>;

Expected<FetchResponse, std::string> https_get(UpdateConfig const& config, std::string const& url,
                                               std::string_view accept, uint64_t max_bytes,
                                               std::chrono::milliseconds total_timeout,
                                               ChunkReport const& on_chunk = {}, BodySink const& sink = {});

}  // namespace tolv::update_service
