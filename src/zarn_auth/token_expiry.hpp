#pragma once
// When an access token runs out, read from what the service sent. Only schedules a local refresh: the token's
// signature is not checked here, the service checks it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "records/service_records.hpp"

namespace tolv::zarn_auth {

// The JWT payload's integer "exp" (Unix seconds), or none when the token has no readable one.
std::optional<int64_t> access_token_expiry(std::string_view token);

// The expiry of a refreshed session: expires_at (seconds, or milliseconds above 10,000,000,000; a number or a
// decimal string), else expires_at as an RFC 3339 date-time, else now + expires_in, else the token's "exp".
std::optional<int64_t> refresh_expiry(records::RefreshResponse const& response, int64_t now);

// Unix seconds of an RFC 3339 date-time ("2030-01-02T03:04:05.6+09:00"), or none.
std::optional<int64_t> parse_rfc3339(std::string_view text);

}  // namespace tolv::zarn_auth
