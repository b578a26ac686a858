// AI image generation against the fake service: the body sent, the answer's checks, refusals, cancellation, and
// the image stored beside the document only when everything held.
#include <filesystem>

#include "ai_provider/ai_image.hpp"
#include "ai_provider/cancellation.hpp"
#include "image_fixtures.hpp"
#include "support/base64.hpp"
#include "zarn_auth/service_test.hpp"

namespace tolv::zarn_auth {
namespace {

using testing::json;
using testing::ServiceTest;

std::string const kRoute = "/api/ai/image";
std::string const kPng = testing::png_image(5, 4);
std::string const kGif = "GIF89a......";
std::string const kPngSignature("\x89PNG\r\n\x1a\n", 8);
// How long the fake holds back the rest of an answer; shorter than the test time-out.
constexpr std::chrono::milliseconds kStall{90'000};
static_assert(kStall < testing::kRoomyAiTimeout);

class AiImage : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    sessions = make_sessions(roomy_config());
    document = dir.write("docs/note.md", "# Note\n");
  }
  records::AiImageGenerationRequest request(std::string id = "img-1") {
    records::AiImageGenerationRequest r;
    r.request_id = std::move(id);
    r.prompt = "  a red fox  ";
    r.locale = "en";
    r.document.title = "Note";
    return r;
  }
  AppResult<records::ImageInsertResult> run(records::AiImageGenerationRequest const& r, bool active = true) {
    ai_provider::AiImageDeps deps{*sessions, [] { return AppResult<records::AppSettings>(records::AppSettings{}); },
                                  [active] { return active; }};
    return ai_provider::run_ai_image(deps, document, r);
  }
  static json answer(json data) { return {{"status", 200}, {"json", {{"data", std::move(data)}}}}; }
  static json image(std::string const& bytes) { return {{"type", "base64"}, {"value", base64::encode(bytes)}}; }
  size_t stored_files() {
    size_t n = 0;
    std::error_code ec;
    for (auto const& e : std::filesystem::recursive_directory_iterator(dir / "docs", ec))
      if (e.is_regular_file()) ++n;
    return n - 1;  // the document itself
  }
  std::string document;
};

TEST_F(AiImage, StoredBesideTheDocument) {
  sign_in();
  fake().script(kRoute, json::array({answer({{{"type", "url"}, {"value", "x"}}, image(kPng)})}));
  auto result = run(request());
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(result->markdown.starts_with("![a red fox](")) << result->markdown;
  ASSERT_TRUE(result->copied_to.has_value());
  EXPECT_EQ(testing::read_all(*result->copied_to), kPng);
  EXPECT_NE(result->copied_to->find("generated-image"), std::string::npos);
  auto logged = fake().requests(kRoute);
  ASSERT_EQ(logged.size(), 1u);
  // A blank selection: no context at all; the prompt trimmed.
  EXPECT_EQ(logged[0]["body"], R"({"prompt":"a red fox","request_id":"img-1"})");
}

TEST_F(AiImage, RefusedAnswers) {
  struct Case {
    char const* name;
    json answer;
    std::string message;
  };
  std::string big_png = kPng + std::string(ai_provider::kMaxGeneratedImageBytes - kPng.size() + 1, 'x');
  std::vector<Case> const cases = {
      {"a GIF first, a PNG after", answer({image(kGif), image(kPng)}), "AI image response was invalid."},
      {"no padding", answer({{{"type", "base64"}, {"value", "iVBORw0KGgo"}}}), "AI image response was invalid."},
      {"non-canonical bits", answer({{{"type", "base64"}, {"value", "QR=="}}}), "AI image response was invalid."},
      {"0 bytes", answer({image("")}), "AI image response was invalid."},
      {"no base64 entry", answer(json::array()), "AI image response was invalid."},
      {"not JSON", {{"status", 200}, {"body", "{nope"}}, "AI image response was invalid."},
      {"a server error", {{"status", 500}, {"body", "{}"}}, "AI image provider rejected the request."},
      {"an image over 10 MiB", answer({image(big_png)}), "AI image response was too large."},
      // An image's first bytes before something else, or an image cut short: decoded, they are no picture.
      {"a png signature before an svg with a script",
       answer({image(kPngSignature + "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>")}),
       "AI image response was invalid."},
      {"a png signature before a page", answer({image(kPngSignature + "<!doctype html><p>hi</p>")}),
       "AI image response was invalid."},
      {"a 3-byte jpeg", answer({image("\xFF\xD8\xFF")}), "AI image response was invalid."},
      {"a png cut short", answer({image(kPng.substr(0, kPng.size() - 20))}), "AI image response was invalid."},
      {"a jpeg cut short", answer({image(testing::jpeg_image(30, 20).substr(0, 300))}),
       "AI image response was invalid."},
      // Refused from its announced length: reading it would wait for the stall, then find it cut short.
      {"an answer announced over 20 MiB",
       {{"status", 200}, {"body", "{"}, {"content_length_override", 20971521}, {"stall_ms", kStall.count()}},
       "AI image response was too large."},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    sessions = make_sessions(roomy_config());
    sign_in();
    fake().script(kRoute, json::array({c.answer}));
    auto started = std::chrono::steady_clock::now();
    auto result = run(request());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "AI is unavailable: " + c.message);
    // None waits for the stall or the time-out: a bound far from any answer's work and short of both.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kStall / 2);
    EXPECT_EQ(stored_files(), 0u);
  }
}

TEST_F(AiImage, TheLargestImagePasses) {
  sign_in();
  // A whole PNG of exactly 10 MiB: a chunk that readers skip makes up the size (12 bytes of chunk frame).
  std::string png = testing::png_image(5, 4, false, ai_provider::kMaxGeneratedImageBytes - kPng.size() - 12);
  ASSERT_EQ(png.size(), ai_provider::kMaxGeneratedImageBytes);
  fake().script(kRoute, json::array({answer({image(png)})}));
  auto result = run(request());
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(std::filesystem::file_size(*result->copied_to), ai_provider::kMaxGeneratedImageBytes);
}

TEST_F(AiImage, RefusalsAndCancellation) {
  sign_in();
  fake().script(kRoute, json::array({{{"status", 403}}, answer({image(kPng)})}));
  EXPECT_TRUE(run(request()).has_value());

  fake().script(kRoute, json::array({{{"status", 401}}, {{"status", 401}}}));
  auto twice = run(request());
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().message(), "AI is unavailable: Zarn sign-in is required.");
  EXPECT_FALSE(session_files_exist());

  sign_in();
  fake().reset();
  sign_in();
  ai_provider::add_ai_cancellation("img-early");
  auto early = run(request("img-early"));
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error().message(), "AI is unavailable: AI request canceled.");
  EXPECT_TRUE(fake().requests(kRoute).empty());

  // Cancelled while the answer is on its way: dropped, nothing written. The fake holds the answer until the
  // request has reached it and the cancellation is in.
  fake().hold(kRoute);
  fake().script(kRoute, json::array({answer({image(kPng)})}));
  std::thread canceller([this] {
    fake().wait_for_request(kRoute);
    ai_provider::add_ai_cancellation("img-late");
    fake().release(kRoute);
  });
  auto late = run(request("img-late"));
  canceller.join();
  ASSERT_EQ(fake().requests(kRoute).size(), 1u);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().message(), "AI is unavailable: AI request canceled.");
  EXPECT_EQ(stored_files(), 1u);  // only the first image

  fake().script(kRoute, json::array({answer({image(kPng)})}));
  auto switched = run(request(), false);
  ASSERT_FALSE(switched.has_value());
  EXPECT_EQ(switched.error(), AppError::outside_document_folder());
  EXPECT_EQ(stored_files(), 1u);
}

TEST(AiImageAltText, WordsJoinedAndCut) {
  std::string words;
  for (int i = 0; i < 100; ++i) words += (i % 7 == 0 ? "\n word" : "  word");
  std::string alt = ai_provider::generated_image_alt_text(words);
  EXPECT_EQ(alt.size(), 80u);
  EXPECT_TRUE(alt.starts_with("word word "));
  EXPECT_EQ(ai_provider::generated_image_alt_text(" \t "), "Generated image");
  // 16 five-letter words and spaces: the space at the cut stays.
  std::string exact;
  for (int i = 0; i < 17; ++i) exact += "abcd ";
  EXPECT_EQ(ai_provider::generated_image_alt_text(exact), exact.substr(0, 80));
}

}  // namespace
}  // namespace tolv::zarn_auth
