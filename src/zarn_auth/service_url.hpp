#pragma once
// The service's base address in normal form, and the request addresses built on it.
#include <optional>
#include <string>
#include <string_view>

#include "support/app_error.hpp"

namespace tolv::zarn_auth {

// "https://" + lower-case host + (":" + port unless 443) + the path without trailing "/"; no user or password.
// With no address, `fallback` (the configured base address) is validated. Idempotent on a normal form.
// Errors (AppError::AiUnavailable): "Invalid Zarn URL.", "Zarn URL must not include query strings or
// fragments.", "Zarn URL must use HTTPS.".
AppResult<std::string> validate_service_url(std::optional<std::string_view> address, std::string_view fallback);

// A request address must parse as an absolute URL; else "Invalid Zarn URL.".
AppResult<std::string> parse_request_address(std::string_view address);

}  // namespace tolv::zarn_auth
