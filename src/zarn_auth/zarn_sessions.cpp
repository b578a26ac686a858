/*
 * Keeps one signed-in session in memory and on disk, and trades its refresh token for new access
 * tokens when they are needed. A check goes through refresh_session, which reads the cache, asks
 * the service if the token will not do, and stores the answer; polling for a sign-in ends in the
 * same store step. Network calls run without the cache lock, so each remembers the generation it
 * started from, and the store refuses a result whose generation or base address no longer matches.
 * Signing out raises the generation before it deletes the files.
 */
#include "zarn_auth/zarn_sessions.hpp"

#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <openssl/rand.h>

#include "records/record_json.hpp"
#include "support/folders.hpp"
#include "support/sha256.hpp"
#include "zarn_auth/http_request.hpp"
#include "zarn_auth/service_url.hpp"
#include "zarn_auth/session_store.hpp"
#include "zarn_auth/token_expiry.hpp"

namespace tolv::zarn_auth {

namespace {

AppError ai(char const* text) { return AppError::ai_unavailable(text); }
AppError unavailable() { return ai("Stored Zarn session is unavailable."); }
// refresh_session compares a failed store with this value to choose between another attempt and
// giving up, so no other failure of the store may use the same text.
AppError changed() { return ai("Zarn session changed."); }
AppError sign_in_required() { return ai("Zarn sign-in is required."); }

// Stops at the maximum instead of wrapping to 0, where numbers already handed out would come round
// again.
void raise(uint64_t& generation) {
  if (generation != std::numeric_limits<uint64_t>::max()) ++generation;
}

records::ZarnAuthStatus signed_out_status() { return {false, std::nullopt, std::nullopt}; }

// Only these two statuses end a session during a refresh; a 500, for example, is reported as a
// failed refresh and leaves the session stored.
bool is_refusal(long status) { return status == 401 || status == 403; }
bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

bool is_valid_sign_in_code(std::string_view code) {
  if (code.size() != 64) return false;
  for (char c : code) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// A Stored state yields an empty access token and no expiry, so a result here does not mean there
// is a usable access token. Callers that need one must look at the state itself, as
// refresh_session does.
std::optional<ZarnSession> session_from_cache_state(SessionState const& state) {
  if (auto const* session = std::get_if<ZarnSession>(&state)) return *session;
  if (auto const* stored = std::get_if<Stored>(&state)) {
    if (!stored->base) return std::nullopt;
    return ZarnSession{std::nullopt, "", stored->refresh_token, *stored->base, stored->user_email};
  }
  return std::nullopt;
}

ZarnSessions::ZarnSessions(ServiceConfig config, std::function<AppResult<std::string>()> data_dir)
    : config_(std::move(config)), data_dir_(std::move(data_dir)) {
  if (!data_dir_) data_dir_ = [] { return app_data_dir(); };
  if (!config_.now_seconds) config_.now_seconds = system_now_seconds;
}

// Posted checks hold a plain pointer to this object, so the pool is shut down while the other
// members still exist.
ZarnSessions::~ZarnSessions() { pool_.shutdown(); }

AppResult<std::string> ZarnSessions::base_url() const { return validate_service_url(std::nullopt, config_.base_url); }

AppResult<std::string> ZarnSessions::folder() const { return data_dir_(); }

// --- the cache ---

AppResult<ZarnSessions::CacheView> ZarnSessions::cached_session(std::string_view base) {
  auto cache = cache_.lock();
  if (cache.poisoned()) return unexpected(unavailable());
  // A cache filled for another base address counts as not loaded. The lock stays held while the
  // file is read, so state and base change together and a second caller finds the result instead
  // of loading again.
  if (std::holds_alternative<NotLoaded>(cache->state) || !cache->base || *cache->base != base) {
    auto dir = folder();
    if (!dir) return unexpected(dir.error());
    auto loaded = load_stored_session(*dir, base);
    // On failure the cache is left as it was, so the next call tries the files again.
    if (!loaded) return unexpected(loaded.error());
    if (*loaded) {
      cache->state = Stored{(*loaded)->refresh_token, (*loaded)->user_email, (*loaded)->api_base_url};
    } else {
      // Finding nothing is remembered too; later calls for this base do not go back to the disk.
      cache->state = SignedOut{};
    }
    cache->base = std::string(base);
  }
  return CacheView{cache->state, cache->generation};
}

AppResult<uint64_t> ZarnSessions::store_signed_in_session(uint64_t generation, ZarnSession const& session) {
  auto cache = cache_.lock();
  if (cache.poisoned()) return unexpected(unavailable());
  // The generation must be the one the caller saw before its request. If it saw 5 and a sign-out
  // made it 6, the late result is refused and nothing is written.
  if (cache->generation != generation || !cache->base || *cache->base != session.base) return unexpected(changed());
  auto dir = folder();
  if (!dir) return unexpected(dir.error());
  // The file is written before memory changes: if the write fails, the cache keeps its old state
  // and generation.
  if (auto saved = write_stored_session(*dir, session.base, StoredSession{session.refresh_token, session.user_email,
                                                                          session.base});
      !saved)
    return unexpected(saved.error());
  raise(cache->generation);
  cache->state = session;
  return cache->generation;
}

AppResult<void> ZarnSessions::invalidate_access_token() {
  auto cache = cache_.lock();
  if (cache.poisoned()) return unexpected(unavailable());
  if (auto const* session = std::get_if<ZarnSession>(&cache->state)) {
    // The fields are copied out first because `session` points into the variant that is
    // overwritten below. The refresh token survives and the files are not touched, so the next
    // check can get a new access token without a sign-in.
    Stored stored{session->refresh_token, session->user_email, session->base};
    raise(cache->generation);
    cache->state = std::move(stored);
  }
  return {};
}

AppResult<void> ZarnSessions::clear_session(uint64_t generation, std::string_view base) {
  auto cache = cache_.lock();
  if (cache.poisoned()) return unexpected(unavailable());
  // A session that changed in the meantime is left alone, and that counts as success.
  if (cache->generation != generation || !cache->base || *cache->base != base) return {};
  AppResult<void> deleted;
  if (auto dir = folder()) {
    deleted = delete_stored_session(*dir, base);
  } else {
    deleted = unexpected(dir.error());
  }
  // Memory becomes signed out even when the files could not be deleted; the caller still gets that
  // error.
  raise(cache->generation);
  cache->state = SignedOut{};
  return deleted;
}

// --- refresh ---

AppResult<std::optional<ZarnSessions::Refreshed>> ZarnSessions::refresh_session(std::string_view base, bool forced) {
  // Held to the end of the function, across the request, so callers queue here. An unforced caller
  // that waited then finds the new token in the cache and needs no request of its own.
  auto hold = refresh_lock_.lock();
  if (hold.poisoned()) return unexpected(unavailable());
  // Another round is made only when the session changed during the request. Each round reads the
  // cache afresh: after a sign-out it finds no session and returns none, after an invalidated
  // token it goes on with the new generation.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto view = cached_session(base);
    if (!view) return unexpected(view.error());
    auto session = session_from_cache_state(view->state);
    if (!session) return std::optional<Refreshed>{};
    int64_t now = config_.now_seconds();
    // With a margin of 60 and now at 1000, a token expiring at 1061 is reused and one expiring at
    // 1060 is refreshed. A token of unknown expiry is refreshed each time, and so is a Stored
    // state, which has no access token.
    if (!forced && std::holds_alternative<ZarnSession>(view->state) && session->expires_at &&
        *session->expires_at > now + config_.refresh_margin_seconds)
      return std::optional<Refreshed>(Refreshed{*session, view->generation});

    auto request = ServiceRequest::start(config_, "POST", std::string(base) + "/api/auth/token/refresh",
                                          config_.timeouts.refresh);
    if (!request) return unexpected(request.error());
    nlohmann::ordered_json body{{"refreshToken", session->refresh_token}};
    request->json_body(body.dump());
    auto response = request->send(kMaxAuthResponseBytes);
    if (!response) {
      if (response.error() == HttpFailure::ClientUnavailable) return unexpected(ai("Zarn auth client unavailable."));
      return unexpected(ai("Zarn session refresh failed."));
    }
    // The session is deleted only if it is still the one that was sent. The result of the deletion
    // is dropped because the caller has to sign in either way.
    if (is_refusal(response->status)) {
      (void)clear_session(view->generation, base);
      return unexpected(sign_in_required());
    }
    if (!is_success(response->status)) return unexpected(ai("Zarn session refresh failed."));
    auto answer = records::parse_refresh_response(response->body);
    if (!answer) return unexpected(ai("Zarn session response was invalid."));

    ZarnSession fresh;
    // Must come before the moves below: refresh_expiry may fall back to reading the access token
    // inside the answer.
    fresh.expires_at = refresh_expiry(*answer, config_.now_seconds());
    fresh.access_token = std::move(answer->access_token);
    fresh.refresh_token = std::move(answer->refresh_token);
    fresh.base = std::string(base);
    // An answer without an e-mail address keeps the one already known.
    fresh.user_email = answer->user_email ? answer->user_email : session->user_email;
    auto stored = store_signed_in_session(view->generation, fresh);
    if (stored) return std::optional<Refreshed>(Refreshed{std::move(fresh), *stored});
    // Other errors, such as a failed write, would not go away by asking the service again, so they
    // end the loop.
    if (stored.error() != changed()) return unexpected(stored.error());
  }
  return unexpected(ai("Zarn session refresh failed."));
}

// --- session checks ---

AppResult<ZarnAccess> ZarnSessions::checked(std::string_view base, bool forced) {
  // From here on the validated address is used, not the caller's text.
  auto valid = validate_service_url(base, config_.base_url);
  if (!valid) return unexpected(valid.error());
  auto refreshed = refresh_session(*valid, forced);
  if (!refreshed) return unexpected(refreshed.error());
  if (!*refreshed) return unexpected(sign_in_required());
  return ZarnAccess{(*refreshed)->session.access_token, (*refreshed)->session.base, (*refreshed)->generation};
}

AppResult<ZarnAccess> ZarnSessions::current_session(std::string_view base) { return checked(base, false); }
AppResult<ZarnAccess> ZarnSessions::renewed_session(std::string_view base) { return checked(base, true); }

AppResult<ZarnAccess> ZarnSessions::waited(std::string_view base, bool forced) {
  // The promise is shared with the task, so a check that times out can still finish and store its result.
  auto promise = std::make_shared<std::promise<AppResult<ZarnAccess>>>();
  auto future = promise->get_future();
  // The address is copied into the task because the caller's view may be gone once the wait has
  // timed out and the task is still running.
  bool posted = pool_.post([this, promise, address = std::string(base), forced] {
    try {
      promise->set_value(checked(address, forced));
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  if (!posted) return unexpected(ai("Zarn auth task failed."));
  // Timing out abandons only the wait; the task is not cancelled.
  if (future.wait_for(config_.timeouts.session_check) != std::future_status::ready)
    return unexpected(ai("Zarn sign-in check timed out."));
  try {
    // Rethrows what the task caught, which is then turned into an ordinary error, so no exception
    // from the check reaches the caller.
    return future.get();
  } catch (...) {
    return unexpected(ai("Zarn auth task failed."));
  }
}

AppResult<ZarnAccess> ZarnSessions::ensure_session(std::string_view base) { return waited(base, false); }
AppResult<ZarnAccess> ZarnSessions::renew_session(std::string_view base) { return waited(base, true); }

// --- commands ---

AppResult<records::ZarnSignInStart> ZarnSessions::start_sign_in() {
  auto base = base_url();
  if (!base) return unexpected(base.error());
  std::string bytes(32, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), 32) != 1)
    return unexpected(ai("Could not open Zarn sign-in."));
  // 32 random bytes become 64 lower-case hex digits, the form is_valid_sign_in_code asks for when
  // the code comes back for polling.
  std::string code = hex_lower(bytes);
  std::string login_url = *base + "/auth/app?code=" + code;
  if (!config_.open_uri || !config_.open_uri(login_url)) return unexpected(ai("Could not open Zarn sign-in."));
  return records::ZarnSignInStart{std::move(code), std::move(login_url)};
}

AppResult<void> ZarnSessions::open_dashboard() {
  auto base = base_url();
  if (!base) return unexpected(base.error());
  if (!config_.open_uri || !config_.open_uri(*base + "/dashboard"))
    return unexpected(ai("Could not open Zarn dashboard."));
  return {};
}

AppResult<records::ZarnAuthStatus> ZarnSessions::poll_sign_in(std::string_view code) {
  // The code is put into the query string below without escaping, so anything but hex digits has
  // to be turned away here.
  if (!is_valid_sign_in_code(code)) return unexpected(ai("Zarn sign-in code is invalid."));
  auto base = base_url();
  if (!base) return unexpected(base.error());
  uint64_t generation = 0;
  {
    auto cache = cache_.lock();
    if (cache.poisoned()) return unexpected(unavailable());
    // The store step insists on a matching base, and in a fresh process the cache has none yet, so
    // it is set before the request. NotLoaded makes the next cached_session read the files for
    // this address.
    if (!cache->base || *cache->base != *base) {
      cache->base = *base;
      cache->state = NotLoaded{};
      raise(cache->generation);
    }
    // Taken before the request, with the lock released right after, so a sign-out during the wait
    // makes the store below fail.
    generation = cache->generation;
  }
  auto request = ServiceRequest::start(config_, "GET", *base + "/api/auth/pending?code=" + std::string(code),
                                       config_.timeouts.poll);
  if (!request) return unexpected(request.error());
  auto response = request->send(kMaxAuthResponseBytes);
  if (!response && response.error() == HttpFailure::ClientUnavailable)
    return unexpected(ai("Zarn auth client unavailable."));
  if (!response || !is_success(response->status)) return unexpected(ai("Zarn sign-in check failed."));
  auto pending = records::parse_pending_response(response->body);
  if (!pending) return unexpected(ai("Zarn sign-in response was invalid."));
  // The sign-in is not finished while either token is absent. That is a normal answer, not an
  // error, and the cache stays as it is.
  if (!pending->access_token || !pending->refresh_token) return signed_out_status();
  // Braced initialisers run from left to right, so the expiry is read from the access token before
  // the token is moved away.
  ZarnSession session{access_token_expiry(*pending->access_token), std::move(*pending->access_token),
                      std::move(*pending->refresh_token), *base, pending->user_email};
  auto stored = store_signed_in_session(generation, session);
  if (!stored) return unexpected(stored.error());
  return records::ZarnAuthStatus{true, session.user_email, session.expires_at};
}

AppResult<records::ZarnAuthStatus> ZarnSessions::auth_status(bool refresh) {
  auto base = base_url();
  if (!base) return unexpected(base.error());
  if (refresh) {
    auto refreshed = refresh_session(*base, false);
    if (!refreshed) return unexpected(refreshed.error());
    if (!*refreshed) return signed_out_status();
    return records::ZarnAuthStatus{true, (*refreshed)->session.user_email, (*refreshed)->session.expires_at};
  }
  // This path makes no request: it answers from the cache, or from the files when the cache is not
  // loaded for this address.
  auto view = cached_session(*base);
  if (!view) return unexpected(view.error());
  if (auto const* session = std::get_if<ZarnSession>(&view->state))
    return records::ZarnAuthStatus{true, session->user_email, session->expires_at};
  // Stored but not yet refreshed: signed in, with no expiry to report because no access token has
  // been fetched.
  if (auto session = session_from_cache_state(view->state))
    return records::ZarnAuthStatus{true, session->user_email, std::nullopt};
  return signed_out_status();
}

AppResult<void> ZarnSessions::sign_out() {
  auto base = base_url();
  if (!base) return unexpected(base.error());
  // The state changes first and the files go after: a refresh finishing in between can no longer store
  // (its generation is old), so nothing re-saves the session that is being removed.
  bool poisoned = false;
  {
    auto cache = cache_.lock();
    poisoned = cache.poisoned();
    // A poisoned cache is left untouched, but the files are still deleted before the error is
    // returned.
    if (!poisoned) {
      // Raised even when nobody is signed in, so that a sign-in poll still waiting for its answer
      // cannot store it afterwards.
      raise(cache->generation);
      cache->base = *base;
      cache->state = SignedOut{};
    }
  }
  AppResult<void> deleted;
  if (auto dir = folder()) {
    deleted = delete_stored_session(*dir, *base);
  } else {
    deleted = unexpected(dir.error());
  }
  if (poisoned) return unexpected(unavailable());
  return deleted;
}

namespace {

// Guards the two variables below, so a configuration is either set before the sessions are made or
// refused.
std::mutex process_config_mutex;
std::optional<ServiceConfig> process_config;
bool sessions_made = false;

}  // namespace

bool set_process_service_config(ServiceConfig config) {
  std::lock_guard guard(process_config_mutex);
  if (sessions_made) return false;
  process_config = std::move(config);
  return true;
}

// Made on first use, not at start-up: the sessions' workers start only after the program set its environment.
ZarnSessions& process_sessions() {
  static ZarnSessions* sessions = [] {  // lives to the end of the process
    // The flag is set under the same lock that takes the configuration, which leaves no gap for a
    // late call to be accepted and then ignored.
    std::lock_guard guard(process_config_mutex);
    sessions_made = true;
    return new ZarnSessions(process_config ? std::move(*process_config) : default_service_config());
  }();
  return *sessions;
}

}  // namespace tolv::zarn_auth
