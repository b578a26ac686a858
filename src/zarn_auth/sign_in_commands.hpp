#pragma once
// Bodies of the sign-in commands over the program's sessions; the command layer writes their answers.
#include <string_view>

#include "records/service_records.hpp"
#include "support/app_error.hpp"
#include "zarn_auth/zarn_sessions.hpp"

namespace tolv::zarn_auth {

// Opens the service's sign-in page in the browser with a fresh code; the host keeps nothing of the code.
inline AppResult<records::ZarnSignInStart> zarn_auth_start(ZarnSessions& s = process_sessions()) {
  return s.start_sign_in();
}
// Waits on the network (up to the poll time-out): run off the main thread.
inline AppResult<records::ZarnAuthStatus> zarn_auth_poll(std::string_view code, ZarnSessions& s = process_sessions()) {
  return s.poll_sign_in(code);
}
// With refresh, waits on the network (up to the refresh time-out): run off the main thread.
inline AppResult<records::ZarnAuthStatus> zarn_auth_status(bool refresh, ZarnSessions& s = process_sessions()) {
  return s.auth_status(refresh);
}
inline AppResult<void> zarn_auth_logout(ZarnSessions& s = process_sessions()) { return s.sign_out(); }
inline AppResult<void> open_zarn_dashboard(ZarnSessions& s = process_sessions()) { return s.open_dashboard(); }

}  // namespace tolv::zarn_auth
