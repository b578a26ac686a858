// Answers read in chunks: bytes arrive whole and in order whatever the splits, cut and trickling streams fail,
// and a cancellation checked between reads ends the reading within one wait.
#include <atomic>
#include <chrono>
#include <thread>

#include "ai_provider/cancellation.hpp"
#include "support/base64.hpp"
#include "zarn_auth/service_test.hpp"

namespace tolv::zarn_auth {
namespace {

using testing::json;
using testing::ServiceTest;
using Read = ResponseStream::Read;

class Streams : public ServiceTest {
 protected:
  std::unique_ptr<ResponseStream> open(json answer, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    fake().script("/api/ai/tolv/edit/stream", json::array({std::move(answer)}));
    config = fake().config();
    auto request = ServiceRequest::start(config, "POST", base() + "/api/ai/tolv/edit/stream", timeout);
    EXPECT_TRUE(request.has_value());
    request->header("Accept: text/event-stream").json_body("{}");
    auto stream = request->open_stream();
    EXPECT_TRUE(stream.has_value());
    return stream ? std::move(*stream) : nullptr;
  }
  // Reads to the end; answers the bytes and how it ended.
  std::pair<std::string, Read> drain(ResponseStream& stream) {
    std::string all, chunk;
    for (int i = 0; i < 200; ++i) {
      Read r = stream.read_chunk(std::chrono::milliseconds(500), chunk);
      if (r == Read::Data) all += chunk;
      if (r == Read::End || r == Read::Failed) return {all, r};
    }
    return {all, Read::Waiting};
  }
  ServiceConfig config;
};

TEST_F(Streams, SplitsInsideLinesAndCharactersArriveWhole) {
  std::string text = "data: {\"type\":\"text_delta\",\"delta\":\"\xED\x95\x9C\"}\r\n\r\ndata: {\"type\":\"done\"}\n\n";
  // Cuts inside the first line, twice inside the three-byte character (bytes 36 to 38), and inside the CRLF.
  std::vector<size_t> const cuts{0, 7, 37, 38, 42, 60, text.size()};
  json chunks = json::array();
  for (size_t i = 0; i + 1 < cuts.size(); ++i)
    chunks.push_back({{"b64", base64::encode(text.substr(cuts[i], cuts[i + 1] - cuts[i]))}, {"delay_ms", 30}});
  auto stream = open({{"status", 200}, {"headers", {{"Content-Type", "text/event-stream"}}}, {"chunks", chunks}});
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->status(), 200);
  auto [bytes, end] = drain(*stream);
  EXPECT_EQ(bytes, text);
  EXPECT_EQ(end, Read::End);
  auto logged = fake().requests("/api/ai/tolv/edit/stream");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["headers"]["accept"], "text/event-stream");
}

TEST_F(Streams, StatusComesBeforeTheBody) {
  auto stream = open({{"status", 500}, {"body", "{\"error\":1}"}});
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->status(), 500);
}

TEST_F(Streams, CutAndTricklingStreamsFail) {
  auto cut = open({{"chunks", json::array({{{"data", "data: {\"type\":\"te"}}})}, {"cut", true}});
  ASSERT_TRUE(cut);
  auto [partial, end] = drain(*cut);
  EXPECT_EQ(partial, "data: {\"type\":\"te");
  EXPECT_EQ(end, Read::Failed);

  json trickle = json::array();
  for (int i = 0; i < 450; ++i) trickle.push_back({{"data", "data: x\n"}, {"delay_ms", 200}});
  auto started = std::chrono::steady_clock::now();
  auto slow = open({{"chunks", trickle}}, std::chrono::milliseconds(1000));
  ASSERT_TRUE(slow);
  EXPECT_EQ(drain(*slow).second, Read::Failed);
  // The 1 s total time-out ended it, not the 90 s trickle: a bound far from both.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(30000));
}

TEST_F(Streams, CancellationEndsTheReadWithinOneWait) {
  auto stream = open({{"chunks", json::array({{{"data", "data: a\n"}}, {{"data", "x"}, {"delay_ms", 100000}}})}},
                     std::chrono::seconds(120));
  ASSERT_TRUE(stream);
  std::string const id = "stream-cancel-1";
  ai_provider::clear_ai_cancellation(id);
  std::atomic<int64_t> cancelled_at{0};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancelled_at = std::chrono::steady_clock::now().time_since_epoch().count();
    ai_provider::add_ai_cancellation(id);
  });
  std::string chunk;
  bool stopped = false;
  for (int i = 0; i < 240 && !stopped; ++i) {
    if (ai_provider::take_ai_cancellation(id)) {
      stopped = true;
      break;
    }
    Read r = stream->read_chunk(std::chrono::milliseconds(500), chunk);
    ASSERT_NE(r, Read::Failed);
    ASSERT_NE(r, Read::End);
  }
  auto stopped_at = std::chrono::steady_clock::now().time_since_epoch().count();
  canceller.join();
  EXPECT_TRUE(stopped);
  // Noticed at the next 500 ms read, not when the 100 s silence ends: a bound far from both.
  EXPECT_LT(std::chrono::nanoseconds(stopped_at - cancelled_at.load()), std::chrono::milliseconds(30000));
  EXPECT_FALSE(ai_provider::is_ai_request_cancelled(id));
}

}  // namespace
}  // namespace tolv::zarn_auth
