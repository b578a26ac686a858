#pragma once
// Reading a whole answer body with a cap: an announced length over the cap is refused before any byte is read,
// and the read stops as soon as the total would pass it.
#include <chrono>
#include <string>

#include "support/expected.hpp"
#include "zarn_auth/http_request.hpp"

namespace tolv::ai_provider {

inline constexpr size_t kMaxServiceAnswerBytes = 20'971'520;

enum class BodyFailure { TooLarge, Failed };

Expected<std::string, BodyFailure> read_limited_body(zarn_auth::ResponseStream& stream, size_t limit,
                                                     std::chrono::milliseconds wait);

// The base address without its trailing "/" characters, followed by `path`.
std::string service_address(std::string_view base, std::string_view path);

}  // namespace tolv::ai_provider
