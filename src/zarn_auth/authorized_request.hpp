#pragma once
// The token handling every AI call shares: send with the session's access token; on 401 or 403 force one refresh
// and send once more; a second refusal clears the stored session and fails with "Zarn sign-in is required.".
// The token only ever goes to the base address it was issued for (ZarnAccess::base).
#include <functional>
#include <string_view>

#include "support/app_error.hpp"
#include "zarn_auth/http_request.hpp"
#include "zarn_auth/zarn_sessions.hpp"

namespace tolv::zarn_auth {

struct AuthorizedResponse {
  HttpResponse response;  // its status is never 401 or 403
  ZarnAccess access;      // the access the answer was got with
  bool retried = false;
};

// `send` builds and sends one request to access.base with access.access_token as the bearer; its error (the
// calling Part's own text) is returned unchanged, as are the session checks' errors.
AppResult<AuthorizedResponse> send_authorized(ZarnSessions& sessions, std::string_view base,
                                              std::function<AppResult<HttpResponse>(ZarnAccess const&)> const& send);

}  // namespace tolv::zarn_auth
