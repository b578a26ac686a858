/*
 * Reads an answer into memory up to a byte limit, and joins service addresses.
 */
#include "ai_provider/service_body.hpp"

namespace tolv::ai_provider {

Expected<std::string, BodyFailure> read_limited_body(zarn_auth::ResponseStream& stream, size_t limit,
                                                     std::chrono::milliseconds wait) {
  // An announced length over the limit fails before any reading; it may be absent, so the loop
  // counts too.
  if (auto announced = stream.announced_length(); announced && static_cast<uint64_t>(*announced) > limit)
    return unexpected(BodyFailure::TooLarge);
  std::string body, chunk;
  for (;;) {
    switch (stream.read_chunk(wait, chunk)) {
      case zarn_auth::ResponseStream::Read::Waiting:
        // A wait without data is no failure; the loop simply asks again.
        break;
      case zarn_auth::ResponseStream::Read::Failed:
        return unexpected(BodyFailure::Failed);
      case zarn_auth::ResponseStream::Read::Data:
        // Tested before appending, so body never exceeds the limit.
        if (body.size() + chunk.size() > limit) return unexpected(BodyFailure::TooLarge);
        body += chunk;
        break;
      case zarn_auth::ResponseStream::Read::End:
        return body;
    }
  }
}

// A base of "host//" and "/api" give "host/api".
std::string service_address(std::string_view base, std::string_view path) {
  std::string url(base);
  while (url.ends_with('/')) url.pop_back();
  url += path;
  return url;
}

}  // namespace tolv::ai_provider
