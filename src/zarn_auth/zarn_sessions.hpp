#pragma once
// The signed-in session of the whole process: the session cache with its generation, the one refresh in flight,
// the session checks the AI calls make, and the five sign-in commands. Lock order: the refresh lock, then the
// cache lock; only the refresh lock is held across an HTTP request. A change made while another caller talked to
// the network raises the generation, so that caller's late store fails with "Zarn session changed.".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "records/service_records.hpp"
#include "support/app_error.hpp"
#include "support/poison_lock.hpp"
#include "support/tasks.hpp"
#include "zarn_auth/service_config.hpp"

namespace tolv::zarn_auth {

struct ZarnSession {
  std::optional<int64_t> expires_at;
  std::string access_token;
  std::string refresh_token;
  std::string base;
  std::optional<std::string> user_email;
  bool operator==(ZarnSession const&) const = default;
};

// What a session check hands an AI call: the token, the base address it belongs to (the only address it may be
// sent to) and the generation to hand back to clear_session.
struct ZarnAccess {
  std::string access_token;
  std::string base;
  uint64_t generation = 0;
};

struct NotLoaded {
  bool operator==(NotLoaded const&) const = default;
};
struct SignedOut {
  bool operator==(SignedOut const&) const = default;
};
struct Stored {
  std::string refresh_token;
  std::optional<std::string> user_email;
  std::optional<std::string> base;
  bool operator==(Stored const&) const = default;
};
using SessionState = std::variant<NotLoaded, SignedOut, Stored, ZarnSession>;

struct SessionCache {
  SessionState state = NotLoaded{};
  std::optional<std::string> base;
  uint64_t generation = 0;
};

class ZarnSessions {
 public:
  // `data_dir` gives the folder of the session files (the application-data folder in the program).
  explicit ZarnSessions(ServiceConfig config, std::function<AppResult<std::string>()> data_dir = {});
  ~ZarnSessions();
  ZarnSessions(ZarnSessions const&) = delete;
  ZarnSessions& operator=(ZarnSessions const&) = delete;

  ServiceConfig const& config() const { return config_; }
  // The configured base address, validated.
  AppResult<std::string> base_url() const;

  // The commands.
  AppResult<records::ZarnSignInStart> start_sign_in();
  AppResult<records::ZarnAuthStatus> poll_sign_in(std::string_view code);
  AppResult<records::ZarnAuthStatus> auth_status(bool refresh);
  AppResult<void> sign_out();
  AppResult<void> open_dashboard();

  // Session checks of the AI calls. `current_session` refreshes when the token is missing or close to expiry,
  // `renewed_session` always; none is "Zarn sign-in is required.". The ensure/renew forms run them on the
  // blocking pool and wait at most the session-check time-out ("Zarn sign-in check timed out."; the task goes on
  // and still stores what it gets).
  AppResult<ZarnAccess> current_session(std::string_view base);
  AppResult<ZarnAccess> renewed_session(std::string_view base);
  AppResult<ZarnAccess> ensure_session(std::string_view base);
  AppResult<ZarnAccess> renew_session(std::string_view base);
  // The service refused the token: the next check refreshes. Only a signed-in state changes.
  AppResult<void> invalidate_access_token();
  // The service refused the session after a forced refresh: delete it, unless it changed since `generation`.
  AppResult<void> clear_session(uint64_t generation, std::string_view base);

  // The steps below are public for the tests.
  struct CacheView {
    SessionState state;
    uint64_t generation;
  };
  AppResult<CacheView> cached_session(std::string_view base);
  AppResult<uint64_t> store_signed_in_session(uint64_t generation, ZarnSession const& session);
  struct Refreshed {
    ZarnSession session;
    uint64_t generation;
  };
  AppResult<std::optional<Refreshed>> refresh_session(std::string_view base, bool forced);

 private:
  AppResult<ZarnAccess> checked(std::string_view base, bool forced);
  AppResult<ZarnAccess> waited(std::string_view base, bool forced);
  AppResult<std::string> folder() const;

  ServiceConfig config_;
  std::function<AppResult<std::string>()> data_dir_;
  PoisonLock<> refresh_lock_{"zarn refresh mutex poisoned", PoisonPolicy::KeepWorking};
  PoisonLock<SessionCache> cache_{"zarn session cache mutex poisoned", PoisonPolicy::KeepWorking};
  BlockingPool pool_;  // last: destroyed first, so no check outlives the state it uses
};

// The session of a `Stored` state with a base address, or of `SignedIn`; none otherwise.
std::optional<ZarnSession> session_from_cache_state(SessionState const& state);

// The program's sessions over the application-data folder, made on first use with the configuration given to
// set_process_service_config, or default_service_config() when none was given.
ZarnSessions& process_sessions();
// At start-up: the configuration the process's sessions are made with (the program gives
// default_service_config()). Once they exist a call changes nothing and answers false.
bool set_process_service_config(ServiceConfig config);

// 64 ASCII hexadecimal digits in either case.
bool is_valid_sign_in_code(std::string_view code);

}  // namespace tolv::zarn_auth
