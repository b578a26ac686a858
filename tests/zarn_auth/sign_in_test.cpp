// The sign-in commands and the session cache against the fake service.
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "records/record_json.hpp"
#include "zarn_auth/service_test.hpp"
#include "zarn_auth/token_expiry.hpp"

namespace tolv::zarn_auth {
namespace {

using testing::json;
using testing::ServiceTest;

// Most tests compare detail(), the bare text. BadCodesSendNothing compares message() instead,
// which puts "AI is unavailable: " in front.
std::string message_of(AppError const& e) { return e.detail(); }

class SignIn : public ServiceTest {};

TEST_F(SignIn, StartOpensThePageWithAFreshCode) {
  auto first = sessions->start_sign_in();
  auto second = sessions->start_sign_in();
  ASSERT_TRUE(first.has_value() && second.has_value());
  // The code is 64 lower-case hex digits, and the second call draws its own even though the first
  // was never used.
  EXPECT_EQ(first->code.size(), 64u);
  EXPECT_EQ(first->code.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first->code, second->code);
  EXPECT_EQ(first->login_url, base() + "/auth/app?code=" + first->code);
  // Comparing the whole vector pins the order and the count: one page opened per start. The fake
  // itself gets no request, since the address is only handed to the opener.
  EXPECT_EQ(opened, (std::vector<std::string>{first->login_url, second->login_url}));
  EXPECT_TRUE(fake().requests().empty());
}

TEST_F(SignIn, OpenerFailures) {
  auto config = fake().config();
  // An opener that returns false is the failure under test. It doesn't record the address either,
  // so `opened` below holds just the dashboard page from the fixture's own sessions.
  config.open_uri = [](std::string const&) { return false; };
  auto failing = make_sessions(config);
  EXPECT_EQ(message_of(failing->start_sign_in().error()), "Could not open Zarn sign-in.");
  EXPECT_EQ(message_of(failing->open_dashboard().error()), "Could not open Zarn dashboard.");
  ASSERT_TRUE(sessions->open_dashboard().has_value());
  EXPECT_EQ(opened, std::vector<std::string>{base() + "/dashboard"});
}

TEST_F(SignIn, BadCodesSendNothing) {
  // One digit short, one digit long, the right length with a non-hex letter, and empty. Each is
  // refused before a request is made, which the empty request log after the loop confirms.
  for (std::string code : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string()}) {
    auto status = sessions->poll_sign_in(code);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(), "AI is unavailable: Zarn sign-in code is invalid.");
  }
  EXPECT_TRUE(fake().requests().empty());
  // Upper-case digits pass the check although start_sign_in produces lower case, and the query
  // carries them unchanged. A code the fake has no answer for is a successful, signed-out status,
  // not an error.
  auto upper = sessions->poll_sign_in(std::string(64, 'F'));
  ASSERT_TRUE(upper.has_value());
  EXPECT_EQ(*upper, (records::ZarnAuthStatus{false, std::nullopt, std::nullopt}));
  auto polls = fake().requests("/api/auth/pending");
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0]["query"], "code=" + std::string(64, 'F'));
}

TEST_F(SignIn, HalfAnswersArePending) {
  std::string code(64, 'b');
  // Sign-in needs both tokens. With one absent or null, the poll reports "not yet" and stores
  // nothing, so the caller can ask again. A token of the wrong type is an error instead, as
  // PollFailures shows with the number 5.
  for (json answer : {json{{"accessToken", "a.b.c"}}, json{{"refresh_token", "rt-half"}},
                      json{{"access_token", nullptr}, {"refresh_token", "rt"}}}) {
    fake().control("signin", {{"code", code}, {"answer", answer}});
    auto status = sessions->poll_sign_in(code);
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->is_authenticated) << answer.dump();
  }
  EXPECT_FALSE(session_files_exist());
}

TEST_F(SignIn, SignedInSessionIsStoredAndSurvivesARestart) {
  auto status = sign_in("me@example.test");
  EXPECT_TRUE(status.is_authenticated);
  EXPECT_EQ(status.user_email, "me@example.test");
  ASSERT_TRUE(status.token_expires_at.has_value());
  // The fake's tokens last 3600 s; the 30 s tolerance covers the time that passes between issuing
  // and this check.
  EXPECT_NEAR(static_cast<double>(*status.token_expires_at), static_cast<double>(system_now_seconds() + 3600), 30);
  EXPECT_TRUE(session_files_exist());

  // A second object has no cached session, so what it reports must come from the files.
  auto restarted = make_sessions(fake().config());
  size_t before = fake().requests().size();
  auto again = restarted->auth_status(false);
  ASSERT_TRUE(again.has_value());
  // A session loaded from disk reports the email but no expiry, and auth_status(false) doesn't ask
  // the service to fill it in.
  EXPECT_EQ(*again, (records::ZarnAuthStatus{true, "me@example.test", std::nullopt}));
  EXPECT_EQ(fake().requests().size(), before);
}

TEST_F(SignIn, PollFailures) {
  // The first three cases fail before a usable body exists: an error status, a redirect, a dropped
  // connection. The last three deliver a body that can't be accepted. Giving the access token
  // under both spellings at once is refused rather than resolved in favour of one.
  struct Case {
    json answer;
    char const* message;
  } const cases[] = {
      {{{"status", 500}, {"json", json::object()}}, "Zarn sign-in check failed."},
      {{{"status", 302}, {"headers", {{"Location", "https://127.0.0.1:1/elsewhere"}}}}, "Zarn sign-in check failed."},
      {{{"close", true}}, "Zarn sign-in check failed."},
      {{{"body", "{not json"}}, "Zarn sign-in response was invalid."},
      {{{"body", R"({"access_token":"a","accessToken":"b","refresh_token":"c"})"}},
       "Zarn sign-in response was invalid."},
      {{{"body", R"({"access_token":5})"}}, "Zarn sign-in response was invalid."},
  };
  for (auto const& c : cases) {
    // One scripted answer is queued per round, and the single poll that follows uses it up.
    fake().script("/api/auth/pending", json::array({c.answer}));
    auto status = sessions->poll_sign_in(std::string(64, 'c'));
    ASSERT_FALSE(status.has_value()) << c.answer.dump();
    EXPECT_EQ(message_of(status.error()), c.message) << c.answer.dump();
  }
  EXPECT_EQ(fake().requests("/elsewhere").size(), 0u);
}

TEST_F(SignIn, TokensWithoutExpiryRefreshAtTheNextCheck) {
  std::string code(64, 'd');
  // The fake must know the refresh token it will be sent, so a session is created first and its
  // token is placed in the sign-in answer. The access token has no dots, so no expiry can be read
  // from it.
  auto issued = fake().control("session", {{"email", "x@example.test"}});
  fake().control("signin", {{"code", code}, {"answer", {{"accessToken", "opaque-access-token-1"},
                                                          {"refreshToken", issued["refresh_token"]}}}});
  auto status = sessions->poll_sign_in(code);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->is_authenticated);
  EXPECT_EQ(status->token_expires_at, std::nullopt);
  // An unknown expiry counts as due: current_session refreshes before it hands out a token, and
  // returns the new one instead of the opaque one.
  auto access = sessions->current_session(base());
  ASSERT_TRUE(access.has_value()) << access.error().message();
  EXPECT_NE(access->access_token, "opaque-access-token-1");
  EXPECT_EQ(access->base, base());
  auto refreshes = fake().requests("/api/auth/token/refresh");
  ASSERT_EQ(refreshes.size(), 1u);
  // The full text is compared, so the body must be this one key and nothing else.
  std::string expected_body = json{{"refreshToken", issued["refresh_token"]}}.dump();
  EXPECT_EQ(refreshes[0]["body"], expected_body);
  EXPECT_EQ(refreshes[0]["headers"]["content-type"], "application/json");
  EXPECT_FALSE(refreshes[0]["headers"].contains("user-agent"));
  EXPECT_FALSE(refreshes[0]["headers"].contains("expect"));
}

TEST_F(SignIn, RefreshMarginUsesTheClock) {
  // The limit is inclusive. With 121 s left the token is used as it is; with 120 s left it is
  // refreshed first.
  for (int64_t left : {121, 120}) {
    // The lambda shares ownership of the clock because `sessions` keeps using it after this
    // round's local variable is gone.
    auto now = std::make_shared<std::atomic<int64_t>>(system_now_seconds());
    auto config = fake().config();
    config.now_seconds = [now] { return now->load(); };
    sessions = make_sessions(config);
    int64_t expiry = *sign_in().token_expires_at;
    now->store(expiry - left);
    // The log grows over both rounds, so only the difference counts.
    size_t before = fake().requests("/api/auth/token/refresh").size();
    auto access = sessions->current_session(base());
    ASSERT_TRUE(access.has_value()) << access.error().message();
    EXPECT_EQ(fake().requests("/api/auth/token/refresh").size() - before, left == 120 ? 1u : 0u) << left;
  }
}

TEST_F(SignIn, ConcurrentChecksShareOneRefresh) {
  sign_in();
  // Dropping the access token forces the next check to refresh while the refresh token stays
  // usable.
  ASSERT_TRUE(sessions->invalidate_access_token().has_value());
  // A slow refresh lets the callers meet in it; the check and the refresh get room, a busy machine starts the eight
  // late.
  fake().control("config", {{"refresh_delay_ms", 300}});
  auto config = fake().config();
  config.timeouts.session_check = std::chrono::seconds(60);
  config.timeouts.refresh = std::chrono::seconds(60);
  sessions = make_sessions(config);
  std::vector<std::thread> callers;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&] {
      if (sessions->ensure_session(base())) ++ok;
    });
  // All threads must finish before the counter is read and before the locals they capture by
  // reference go away.
  for (auto& t : callers) t.join();
  EXPECT_EQ(ok.load(), 8);
  // A caller that arrives after the refresh has ended finds the new token, so it doesn't send a
  // second request either.
  EXPECT_EQ(fake().requests("/api/auth/token/refresh").size(), 1u);
}

TEST_F(SignIn, RefusedRefreshSignsOut) {
  sign_in();
  ASSERT_TRUE(sessions->invalidate_access_token().has_value());
  // A 401 means the service rejects the refresh token, so the session is deleted. Other failures
  // keep it, see RefreshFailuresKeepTheSession.
  fake().script("/api/auth/token/refresh", json::array({{{"status", 401}}}));
  auto access = sessions->current_session(base());
  ASSERT_FALSE(access.has_value());
  EXPECT_EQ(message_of(access.error()), "Zarn sign-in is required.");
  EXPECT_FALSE(session_files_exist());
  EXPECT_FALSE(sessions->auth_status(false)->is_authenticated);
}

TEST_F(SignIn, RefreshFailuresKeepTheSession) {
  sign_in();
  // None of these answers proves the refresh token bad. A new access token without a refresh token
  // is an error here, whereas the same half answer at sign-in means pending. The last case
  // announces 2097152 bytes and sends one, which counts as a failed transfer, not as an invalid
  // body.
  struct Case {
    json answer;
    char const* message;
  } const cases[] = {
      {{{"status", 500}}, "Zarn session refresh failed."},
      {{{"status", 301}, {"headers", {{"Location", "/api/auth/token/refresh"}}}}, "Zarn session refresh failed."},
      {{{"close", true}}, "Zarn session refresh failed."},
      {{{"body", "[]"}}, "Zarn session response was invalid."},
      {{{"body", R"({"access_token":"a"})"}}, "Zarn session response was invalid."},
      {{{"content_length_override", 2 << 20}, {"body", "{"}}, "Zarn session refresh failed."},
  };
  for (auto const& c : cases) {
    ASSERT_TRUE(sessions->invalidate_access_token().has_value());
    fake().script("/api/auth/token/refresh", json::array({c.answer}));
    // Passing true makes the status check refresh and report its failure; with false, as after the
    // loop, the kept session still counts as signed in.
    auto status = sessions->auth_status(true);
    ASSERT_FALSE(status.has_value()) << c.answer.dump();
    EXPECT_EQ(message_of(status.error()), c.message) << c.answer.dump();
  }
  EXPECT_TRUE(session_files_exist());
  EXPECT_TRUE(sessions->auth_status(false)->is_authenticated);
}

TEST_F(SignIn, SignOutDuringARefreshLeavesNoSession) {
  auto config = fake().config();
  config.timeouts.refresh = std::chrono::seconds(30);  // the held refresh ends when released, not by its time-out
  sessions = make_sessions(config);
  sign_in();
  ASSERT_TRUE(sessions->invalidate_access_token().has_value());
  // The fake holds the refresh's answer until the sign-out is done.
  fake().hold("/api/auth/token/refresh");
  std::optional<AppResult<ZarnAccess>> result;
  std::thread refresher([&] { result = sessions->current_session(base()); });
  // Without this wait the sign-out could run before the refresh has started, and the race would
  // not be tested.
  fake().wait_for_request("/api/auth/token/refresh");
  // The result is only checked after the join: a failing ASSERT returns at once, and destroying a
  // thread that is still joinable ends the program.
  auto signed_out = sessions->sign_out();
  fake().release("/api/auth/token/refresh");
  refresher.join();
  ASSERT_TRUE(signed_out.has_value());
  // The late answer holds good tokens, yet they are neither returned nor written.
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(message_of(result->error()), "Zarn sign-in is required.");
  EXPECT_FALSE(session_files_exist());
  EXPECT_FALSE(make_sessions(fake().config())->auth_status(false)->is_authenticated);
}

TEST_F(SignIn, SlowRefreshTimesOutButStillStores) {
  sign_in();
  ASSERT_TRUE(sessions->invalidate_access_token().has_value());
  // Taken after the invalidation, so a later difference can only come from the refresh.
  std::string before = testing::read_all(session_file_path(data, base()));
  // The fake answers the refresh only when told to, so the check's own 1.5 s ends the wait; the refresh itself
  // gets room.
  fake().hold("/api/auth/token/refresh");
  auto config = fake().config();
  config.timeouts.refresh = std::chrono::milliseconds(30000);
  sessions = make_sessions(config);
  auto access = sessions->ensure_session(base());
  fake().release("/api/auth/token/refresh");
  ASSERT_FALSE(access.has_value());
  EXPECT_EQ(message_of(access.error()), "Zarn sign-in check timed out.");
  // The task goes on: once the fake answers, the new session is in the cache and on disk.
  for (int i = 0; i < 1200 && testing::read_all(session_file_path(data, base())) == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(testing::read_all(session_file_path(data, base())), before);
  // A session read from disk has no expiry to report, so a value here shows that the cache was
  // updated too.
  EXPECT_TRUE(sessions->auth_status(false)->token_expires_at.has_value());
}

TEST_F(SignIn, SignOutRemovesTheFilesAndSendsNothing) {
  sign_in();
  size_t before = fake().requests().size();
  ASSERT_TRUE(sessions->sign_out().has_value());
  EXPECT_FALSE(session_files_exist());
  EXPECT_EQ(fake().requests().size(), before);
  EXPECT_FALSE(sessions->auth_status(false)->is_authenticated);
  auto access = sessions->current_session(base());
  EXPECT_EQ(message_of(access.error()), "Zarn sign-in is required.");
}

TEST_F(SignIn, BrokenStoreIsReported) {
  sign_in();
  // The temporary stream closes at the end of this statement, so the five characters are on disk
  // before the next object reads them.
  std::ofstream(session_key_path(data, base())) << "short";
  auto restarted = make_sessions(fake().config());
  auto status = restarted->auth_status(false);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(message_of(status.error()), "Stored Zarn session is invalid.");
  // A new sign-in writes over it.
  std::string code(64, '7');
  fake().control("signin", {{"code", code}, {"email", "again@example.test"}});
  // The object that reported the broken store recovers by itself. The fresh one below then shows
  // that the new key and session files fit together.
  ASSERT_TRUE(restarted->poll_sign_in(code).has_value());
  EXPECT_EQ(make_sessions(fake().config())->auth_status(false)->user_email, "again@example.test");
}

}  // namespace
}  // namespace tolv::zarn_auth

namespace tolv::zarn_auth {
namespace {

// The same fake under another spelling of its address is another service: the session of the first address is
// neither loaded for it nor sent to it.
TEST_F(SignIn, TokensStayWithTheirAddress) {
  sign_in();
  auto config = fake().config();
  config.base_url = "https://localhost:" + base().substr(base().rfind(':') + 1);
  auto other = make_sessions(config);
  // Passing true would refresh a session if one had been loaded. The plain signed-out answer and
  // the empty refresh log show that none was.
  auto status = other->auth_status(true);
  ASSERT_TRUE(status.has_value()) << status.error().message();
  EXPECT_FALSE(status->is_authenticated);
  auto access = other->current_session(config.base_url);
  EXPECT_EQ(message_of(access.error()), "Zarn sign-in is required.");
  EXPECT_TRUE(fake().requests("/api/auth/token/refresh").empty());
}

}  // namespace
}  // namespace tolv::zarn_auth
