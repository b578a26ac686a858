// The request layer against the fake: TLS with the configured roots only, no redirects, limits and time-outs.
#include <chrono>

#include "zarn_auth/authorized_request.hpp"
#include "zarn_auth/service_test.hpp"

namespace tolv::zarn_auth {
namespace {

using testing::json;
using testing::ServiceTest;

class Requests : public ServiceTest {
 protected:
  // Sends a GET without a bearer to the address in `config`, so a test changes the roots or the
  // address by editing its own copy. The default limit and time-out suit small answers;
  // BrokenAnswersFailWithinTheTimeOut passes tighter ones.
  Expected<HttpResponse, HttpFailure> get(ServiceConfig const& config, std::string const& path,
                                          size_t limit = kMaxAuthResponseBytes,
                                          std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
    auto request = ServiceRequest::start(config, "GET", config.base_url + path, timeout);
    EXPECT_TRUE(request.has_value());
    return request->send(limit);
  }
};

TEST_F(Requests, RoundTripWithTheTestCertificateOnly) {
  auto config = fake().config();
  auto answer = get(config, "/dashboard");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
  auto logged = fake().requests("/dashboard");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_FALSE(logged[0]["headers"].contains("user-agent"));

  // The other certificate names the same address but has another key, so a match of the name alone
  // must not be enough. Each get() starts a new request, which is why the changed roots take
  // effect at once.
  config.trusted_roots_pem = fake().other_certificate();
  EXPECT_EQ(get(config, "/dashboard").error(), HttpFailure::SendFailed);
  config.trusted_roots_pem = std::string(embedded_root_certificates());
  EXPECT_EQ(get(config, "/dashboard").error(), HttpFailure::SendFailed);
  // Still the one request from the start: the two failures ended in the TLS handshake, before any
  // path or header was sent.
  EXPECT_EQ(fake().requests("/dashboard").size(), 1u);
}

TEST_F(Requests, PlainHttpAndBadAddressesAreRefused) {
  auto config = fake().config();
  std::string http = "http" + base().substr(5);
  auto request = ServiceRequest::start(config, "GET", http + "/dashboard", std::chrono::seconds(2));
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->send(100).error(), HttpFailure::SendFailed);
  // Text that is no address at all fails earlier, in start(), with an AppError and its message
  // instead of an HttpFailure.
  auto bad = ServiceRequest::start(config, "GET", "not a url", std::chrono::seconds(2));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().detail(), "Invalid Zarn URL.");
}

TEST_F(Requests, RedirectsAreNotFollowed) {
  // The target is on the fake itself, so a followed redirect would show up in its log.
  fake().script("/dashboard", json::array({{{"status", 302}, {"headers", {{"Location", "/moved"}}}}}));
  auto answer = get(fake().config(), "/dashboard");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 302);
  EXPECT_TRUE(fake().requests("/moved").empty());
}

TEST_F(Requests, BrokenAnswersFailWithinTheTimeOut) {
  // With a limit of 1000, the announced length of 1001 is refused although just one byte follows,
  // and the two chunks of 800 pass the limit at 1600 without any announcement. The last two cases
  // can end through the time-out alone, one after the headers and one before them.
  struct Case {
    char const* name;
    json answer;
    size_t limit;
  } const cases[] = {
      {"closed before headers", {{"close", true}}, 1000},
      {"announced too large", {{"content_length_override", 1001}, {"body", "x"}}, 1000},
      {"streamed too large",
       {{"chunks", json::array({{{"data", std::string(800, 'x')}}, {{"data", std::string(800, 'y')}}})}},
       1000},
      {"cut mid-body", {{"chunks", json::array({{{"data", "{\"a\":"}}})}, {"cut", true}}, 1000},
      {"stall after headers", {{"content_length_override", 10}, {"body", "x"}, {"stall_ms", 90000}}, 1000},
      {"slow headers", {{"delay_before_headers_ms", 90000}}, 1000},
  };
  for (auto const& c : cases) {
    fake().script("/dashboard", json::array({c.answer}));
    auto started = std::chrono::steady_clock::now();
    auto answer = get(fake().config(), "/dashboard", c.limit, std::chrono::milliseconds(600));
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer.has_value()) << c.name;
    EXPECT_EQ(answer.error(), HttpFailure::SendFailed) << c.name;
    // The 600 ms time-out ended it, not the fake's 90 s: a bound far from both.
    EXPECT_LT(took, std::chrono::milliseconds(30000)) << c.name;
  }
}

TEST_F(Requests, ConnectionRefused) {
  auto config = fake().config();
  // Nothing is expected to listen on port 1, so the connection is refused before TLS begins.
  config.base_url = "https://127.0.0.1:1";
  EXPECT_EQ(get(config, "/dashboard").error(), HttpFailure::SendFailed);
}

// What an AI call sends: the bearer of a session check, to the address the token belongs to.
AppResult<HttpResponse> post_image(ServiceConfig const& config, ZarnAccess const& access) {
  // The address comes from `access`, not from `config`, so the token goes to the service it was
  // issued for.
  auto request = ServiceRequest::start(config, "POST", access.base + "/api/ai/image", config.timeouts.ai_request);
  if (!request) return unexpected(request.error());
  request->bearer(access.access_token).json_body("{}");
  auto response = request->send(1 << 20);
  // A failure to send gets this text, while a 401 or 403 is returned as a normal response:
  // send_authorized needs its status to decide on a renewal.
  if (!response) return unexpected(AppError::ai_unavailable("AI image request failed."));
  return std::move(*response);
}

TEST_F(Requests, RefusedTokenIsRenewedOnceAndResent) {
  sign_in();
  auto config = fake().config();
  fake().control("revoke_access");  // the service no longer takes the cached token
  // send_authorized calls the lambda once per attempt with the access of that attempt. The lambda
  // must use its argument, or the second post would carry the refused token again.
  auto sent = send_authorized(*sessions, base(), [&](ZarnAccess const& a) { return post_image(config, a); });
  ASSERT_TRUE(sent.has_value()) << sent.error().message();
  EXPECT_EQ(sent->response.status, 200);
  EXPECT_TRUE(sent->retried);
  auto posts = fake().requests("/api/ai/image");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_NE(posts[0]["headers"]["authorization"], posts[1]["headers"]["authorization"]);
  EXPECT_EQ(posts[1]["headers"]["authorization"], "Bearer " + sent->access.access_token);
  // The sign-in itself causes no refresh, so this one belongs to the refused post.
  EXPECT_EQ(fake().requests("/api/auth/token/refresh").size(), 1u);
}

TEST_F(Requests, SecondRefusalClearsTheSession) {
  sign_in();
  auto config = fake().config();
  // The two codes differ on purpose: both count as a refusal, and the second one ends the session
  // even though the token was just renewed.
  fake().script("/api/ai/image", json::array({{{"status", 401}}, {{"status", 403}}}));
  auto sent = send_authorized(*sessions, base(), [&](ZarnAccess const& a) { return post_image(config, a); });
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().message(), "AI is unavailable: Zarn sign-in is required.");
  EXPECT_FALSE(session_files_exist());
  EXPECT_EQ(fake().requests("/api/ai/image").size(), 2u);
}

TEST_F(Requests, SendFailurePassesItsOwnText) {
  sign_in();
  auto config = fake().config();
  fake().script("/api/ai/image", json::array({{{"close", true}}}));
  auto sent = send_authorized(*sessions, base(), [&](ZarnAccess const& a) { return post_image(config, a); });
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().detail(), "AI image request failed.");
  // A broken connection says nothing about the token, so the user stays signed in.
  EXPECT_TRUE(session_files_exist());
}

}  // namespace
}  // namespace tolv::zarn_auth
