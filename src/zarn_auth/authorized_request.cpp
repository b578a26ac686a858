/*
 * Wraps one request in the session handling: get access, send, and on a refusal renew the access
 * and send a second time. The callback may therefore run twice and must build its request from the
 * access it is given.
 */
#include "zarn_auth/authorized_request.hpp"

namespace tolv::zarn_auth {

namespace {
bool is_refusal(long status) { return status == 401 || status == 403; }
}  // namespace

AppResult<AuthorizedResponse> send_authorized(ZarnSessions& sessions, std::string_view base,
                                              std::function<AppResult<HttpResponse>(ZarnAccess const&)> const& send) {
  auto access = sessions.ensure_session(base);
  if (!access) return unexpected(access.error());
  auto first = send(*access);
  if (!first) return unexpected(first.error());
  // Other error statuses, such as 500, count as answers and go back to the caller without a retry.
  if (!is_refusal(first->status)) return AuthorizedResponse{std::move(*first), std::move(*access), false};

  auto renewed = sessions.renew_session(base);
  if (!renewed) return unexpected(renewed.error());
  auto second = send(*renewed);
  if (!second) return unexpected(second.error());
  // The result of clearing is ignored, so the caller gets the sign-in error either way.
  if (is_refusal(second->status)) {
    (void)sessions.clear_session(renewed->generation, renewed->base);
    return unexpected(AppError::ai_unavailable("Zarn sign-in is required."));
  }
  return AuthorizedResponse{std::move(*second), std::move(*renewed), true};
}

}  // namespace tolv::zarn_auth
