// The AI edit against the fake service: the phases in order, the refusals, a silent stream cancelled, a slow one
// ended by the total time-out, and the request exactly as sent.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "ai_provider/ai_edit_stream.hpp"
#include "ai_provider/cancellation.hpp"
#include "records/json.hpp"
#include "records/record_descriptors.hpp"
#include "zarn_auth/service_test.hpp"

namespace tolv::zarn_auth {
namespace {

using testing::json;
using testing::ServiceTest;

std::string const kRoute = "/api/ai/tolv/edit/stream";

// Runs edits against the fake and collects their events. `events` grows across the runs of one
// test, so a test that compares traces more than once clears it in between.
class AiEdit : public ServiceTest {
 protected:
  records::AiEditRequest request(std::string id = "edit-1") {
    records::AiEditRequest r;
    r.request_id = std::move(id);
    r.prompt = "Shorter";
    r.locale = "en";
    r.document.title = "Notes";
    r.document.heading_path = {"Intro"};
    r.context = {"before", "the selection", "after"};
    return r;
  }
  // Returns once the edit has ended. The settings are made afresh for the run with only
  // `ai_enabled` set, and `with`, when given, takes the place of the fixture's sessions.
  AppResult<records::AiEditResult> run(records::AiEditRequest const& r, bool ai_enabled = true,
                                       ZarnSessions* with = nullptr) {
    ai_provider::AiEditContextDeps deps{
        with ? *with : *sessions,
        [ai_enabled]() -> AppResult<records::AppSettings> {
          records::AppSettings s;
          s.ai_enabled = ai_enabled;
          return s;
        },
        [this](std::string const& payload) {
          std::lock_guard lock(mutex);
          events.push_back(json::parse(payload));
        }};
    return ai_provider::run_ai_edit(deps, r);
  }
  // The phase names and error keys in order ("!" marks a key), deltas as "+text", done as "=text".
  std::vector<std::string> trace() {
    // A test may call this from another thread while the run is still adding events.
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (auto const& e : events) {
      if (e["state"] == "status") out.push_back(e["status_key"]);
      if (e["state"] == "error") out.push_back("!" + e["error_key"].get<std::string>());
      if (e["state"] == "delta") out.push_back("+" + e["delta"].get<std::string>());
      if (e["state"] == "done") out.push_back("=" + e["markdown"].get<std::string>());
    }
    return out;
  }
  // Each piece is sent as its own chunk, so a test chooses where the answer is split; the blank
  // line that ends an event has to be in the piece itself.
  static json stream(std::vector<std::string> pieces) {
    json chunks = json::array();
    for (auto& p : pieces) chunks.push_back({{"data", p}});
    return {{"status", 200}, {"headers", {{"Content-Type", "text/event-stream"}}}, {"chunks", chunks}};
  }
  std::mutex mutex;
  std::vector<json> events;
};

// These come before the answer's status is judged: a 401 or 500 yields provider_response just as a
// 200 does, so what sets a case apart starts at the seventh entry.
std::vector<std::string> const kStart = {"command_received", "edit_start", "auth_start", "auth_ready",
                                         "provider_request_start", "provider_response"};

TEST_F(AiEdit, RefusedOnceThenStreamed) {
  sign_in();
  // Answers are used in order: the 401 makes the run refresh the token and send the request again,
  // and the second answer is streamed.
  fake().script(kRoute, json::array({{{"status", 401}, {"body", ""}},
                                     stream({"data: {\"type\":\"text_delta\",\"delta\":\"Hi\"}\n\n",
                                             "data: {\"type\":\"done\"}\n\n"})}));
  auto result = run(request());
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->markdown, "Hi");
  auto want = kStart;
  want.insert(want.end(), {"auth_refresh_start", "auth_refresh_ready", "provider_retry_start",
                           "provider_retry_response", "sse_read_start", "+Hi", "=Hi"});
  EXPECT_EQ(trace(), want);
  EXPECT_EQ(fake().requests("/api/auth/token/refresh").size(), 1u);
  EXPECT_EQ(events.front()["request_id"], "edit-1");
}

TEST_F(AiEdit, TheRequestAsSent) {
  sign_in();
  auto r = request();
  ASSERT_TRUE(run(r).has_value());
  auto logged = fake().requests(kRoute);
  ASSERT_EQ(logged.size(), 1u);
  // The body must equal the serialised record character for character, so key order and spacing
  // count too.
  EXPECT_EQ(logged[0]["body"], records::write_json(r));
  EXPECT_EQ(logged[0]["headers"]["accept"], "text/event-stream");
  EXPECT_EQ(logged[0]["headers"]["content-type"], "application/json");
  EXPECT_TRUE(logged[0]["headers"]["authorization"].get<std::string>().starts_with("Bearer "));
}

TEST_F(AiEdit, Failures) {
  struct Case {
    char const* name;
    json answers;
    // Has no "!" entry where the run fails without sending an error event.
    std::vector<std::string> tail;  // after the start phases
    std::string message;
  };
  // Where the failure falls decides the tail. A bad status stops the run before sse_read_start,
  // even if a stream follows it. A cut connection gives an error result but no error event, while
  // a stream that closes early does send one. In the last case the data line lacks the blank line
  // after it, and its delta is still passed on.
  std::vector<Case> const cases = {
      {"a server error", json::array({{{"status", 500}, {"body", "{}"}}}), {"!aiTestFailed"},
       "AI provider rejected the request."},
      {"refused twice", json::array({{{"status", 401}}, {{"status", 403}}}),
       {"auth_refresh_start", "auth_refresh_ready", "provider_retry_start", "provider_retry_response",
        "!aiAuthRequired"},
       "Zarn sign-in is required."},
      {"a stream cut mid-line", json::array({{{"chunks", json::array({{{"data", "data: {\"type\":\"te"}}})},
                                              {"cut", true}}}),
       {"sse_read_start"}, "AI stream failed."},
      {"invalid JSON", json::array({stream({"data: {\"type\":\"text_delta\",\"delta\":\"A\"}\n\n", "data: [1,\n\n"})}),
       {"sse_read_start", "+A", "!aiInvalidOutput"}, "AI stream was invalid."},
      {"a 5xx status on a stream", json::array({{{"status", 502}, {"chunks", json::array({{{"data", "data: x\n\n"}}})}}}),
       {"!aiTestFailed"}, "AI provider rejected the request."},
      {"the stream closes without done", json::array({stream({"data: {\"type\":\"text_delta\",\"delta\":\"A\"}\n"})}),
       {"sse_read_start", "+A", "!aiTestFailed"}, "AI stream ended before completion."},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    // A case refused twice leaves the session cleared, so each case signs in on new sessions. The
    // old events go too, or the next trace would begin with them.
    sessions = make_sessions(fake().config());
    { std::lock_guard lock(mutex); events.clear(); }
    sign_in();
    fake().script(kRoute, c.answers);
    auto result = run(request());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "AI is unavailable: " + c.message);
    auto want = kStart;
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(trace(), want);
  }
}

// 64 MiB of deltas, or one event that never ends: the command fails once the bound is passed, having read and
// passed on only that much.
TEST_F(AiEdit, AnAnswerPastItsBoundFails) {
  std::string const piece(65536, 'x');
  struct Case {
    char const* name;
    json chunk;
    // Each delta carries 65536 bytes, so the bound divided by that is the most whole pieces that
    // fit; an unfinished event yields none.
    size_t most_deltas;
  } const cases[] = {
      {"deltas that never end", {{"data", "data: {\"type\":\"text_delta\",\"delta\":\"" + piece + "\"}\n\n"},
                                 {"repeat", 1024}},
       ai_provider::kMaxAiEditAnswerBytes / piece.size()},
      {"an event that never ends", {{"data", "data: " + piece + "\n"}, {"repeat", 1024}}, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    sessions = make_sessions(fake().config());
    { std::lock_guard lock(mutex); events.clear(); }
    sign_in();
    fake().script(kRoute, json::array({{{"status", 200}, {"chunks", json::array({c.chunk})}}}));
    auto result = run(request());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "AI is unavailable: AI stream failed.");
    auto got = trace();
    size_t deltas = std::count_if(got.begin(), got.end(), [](auto const& t) { return t.starts_with("+"); });
    EXPECT_LE(deltas, c.most_deltas);
    // With no deltas allowed, the last entry is sse_read_start, hence the 's'.
    EXPECT_EQ(got.back().front(), c.most_deltas ? '+' : 's');  // no error event after the last piece read
  }
}

TEST_F(AiEdit, RefusedTwiceClearsTheSession) {
  sign_in();
  fake().script(kRoute, json::array({{{"status", 401}}, {{"status", 401}}}));
  ASSERT_FALSE(run(request()).has_value());
  EXPECT_FALSE(session_files_exist());
}

TEST_F(AiEdit, DisabledAndUnsigned) {
  // Nobody is signed in here either, yet the disabled setting is what gets reported: it is checked
  // before the session, and edit_start is not reached.
  auto disabled = run(request(), false);
  ASSERT_FALSE(disabled.has_value());
  EXPECT_EQ(disabled.error().message(), "AI is unavailable: AI editing is disabled.");
  EXPECT_EQ(trace(), (std::vector<std::string>{"command_received", "!aiTestFailed"}));

  { std::lock_guard lock(mutex); events.clear(); }
  auto unsigned_in = run(request());
  ASSERT_FALSE(unsigned_in.has_value());
  EXPECT_EQ(unsigned_in.error().message(), "AI is unavailable: Zarn sign-in is required.");
  EXPECT_EQ(trace(), (std::vector<std::string>{"command_received", "edit_start", "auth_start", "!aiAuthRequired"}));
  EXPECT_TRUE(fake().requests(kRoute).empty());
}

TEST_F(AiEdit, CancelWhileTheStreamIsSilent) {
  sessions = make_sessions(roomy_config());  // only the cancellation may end it
  sign_in();
  fake().script(kRoute, json::array({{{"chunks", json::array({{{"data", "data: {\"type\":\"text_delta\",\"delta\":\"A\"}\n\n"}},
                                                              {{"data", "\n"}, {"delay_ms", 100000}}})}}}));
  std::string const id = "edit-cancel";
  std::atomic<int64_t> cancelled_at{0};
  // The loop waits for eight entries: the six of kStart, sse_read_start and "+A". After 6000
  // sleeps of 10 ms, about 60 s, it gives up and cancels anyway, so the wait is bounded.
  std::thread canceller([&] {
    // Once the first delta is in, the stream is silent.
    for (int i = 0; i < 6000 && trace().size() < kStart.size() + 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Gives the run time to go back to waiting on the silent stream, so the cancellation meets a
    // pending read and not the handling of the delta.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Taken before the cancellation is added, so the delay measured below covers all of the run's
    // reaction to it.
    cancelled_at = std::chrono::steady_clock::now().time_since_epoch().count();
    ai_provider::add_ai_cancellation(id);
  });
  auto result = run(request(id));
  auto ended_at = std::chrono::steady_clock::now().time_since_epoch().count();
  // Joined before the first ASSERT: a failed one returns from the test, and destroying a thread
  // that is still joinable ends the process.
  canceller.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "AI is unavailable: AI request canceled.");
  // Noticed at the next 500 ms read, not when the 100 s silence ends: a bound far from both.
  EXPECT_LT(std::chrono::nanoseconds(ended_at - cancelled_at.load()), std::chrono::milliseconds(30000));
  // The run drops its own mark when it ends, so the id does not stay cancelled.
  EXPECT_FALSE(ai_provider::is_ai_request_cancelled(id));
  auto got = trace();
  EXPECT_EQ(got.back(), "+A");  // no error event
}

TEST_F(AiEdit, AStallPastTheTimeOutFails) {
  auto config = fake().config();
  config.timeouts.ai_request = std::chrono::milliseconds(1000);
  sessions = make_sessions(config);
  sign_in();
  json trickle = json::array();
  // Each gap of 300 ms is well under the 1000 ms limit, so a time-out restarted by each read would
  // not fire; one over the whole request does, after about three of these lines. A line starting
  // with a colon is an SSE comment and yields no event.
  for (int i = 0; i < 300; ++i) trickle.push_back({{"data", ": still here\n"}, {"delay_ms", 300}});
  fake().script(kRoute, json::array({{{"chunks", trickle}}}));
  auto started = std::chrono::steady_clock::now();
  auto result = run(request());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "AI is unavailable: AI stream failed.");
  // The 1 s time-out ended it, not the 90 s of keep-alives: a bound far from both.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(30000));
}

}  // namespace
}  // namespace tolv::zarn_auth
