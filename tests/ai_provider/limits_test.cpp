/*
 * Checks the bounds on AI requests and the store of cancelled request ids. Each edit case changes
 * a fresh valid request and compares the validator's text; sizes on both sides of a bound fix its
 * value, and requests that break two rules fix which one is reported first. The image test applies
 * such rules to a request without before or after text. The cancellation test is one sequence on
 * state shared between the calls, so its steps cannot be reordered.
 */
#include <functional>
#include <gtest/gtest.h>

#include "ai_provider/cancellation.hpp"
#include "ai_provider/request_limits.hpp"

namespace tolv::ai_provider {
namespace {

// Repeats a whole piece, as std::string's own count constructor repeats a single byte and cannot
// build 600 four-byte characters.
std::string repeat(std::string const& piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Filled by position, so reordering fields of the same type in the record would shift these values
// without a compile error.
records::AiEditRequest edit_request() { return {"req-1", "Shorten this", "en", {"Title", {"A", "B"}}, {"", "x", ""}}; }

// detail() gives the bare reason, without the "AI is unavailable: " that message() puts in front.
std::string verdict(AppResult<void> const& result) { return result ? "ok" : result.error().detail(); }

TEST(AiLimits, EditRequestRulesInOrder) {
  std::string emoji = "\xF0\x9F\x98\x80";  // four bytes, one character
  struct Case {
    char const* name;
    std::function<void(records::AiEditRequest&)> change;
    char const* expected;
  } const cases[] = {
      {"valid", [](auto&) {}, "ok"},
      {"id of 80", [](auto& r) { r.request_id = std::string(80, 'i'); }, "ok"},
      {"id of 81", [](auto& r) { r.request_id = std::string(81, 'i'); }, "AI request id is invalid."},
      {"blank id", [](auto& r) { r.request_id = "   "; }, "AI request id is invalid."},
      {"blank prompt", [](auto& r) { r.prompt = "\u3000\t"; }, "AI prompt is required."},
      {"600 four-byte characters", [&](auto& r) { r.prompt = repeat(emoji, 600); }, "ok"},
      {"601 four-byte characters", [&](auto& r) { r.prompt = repeat(emoji, 601); }, "AI prompt is too large."},
      {"blank prompt before a huge selection",
       [](auto& r) {
         // Two broken rules: the prompt is checked before the selection, so the size of 20000 is
         // not reported.
         r.prompt = "  ";
         r.context.selection = std::string(20'000, 's');
       },
       "AI prompt is required."},
      {"selection of 12000", [](auto& r) { r.context.selection = std::string(12'000, 's'); }, "ok"},
      {"selection of 12001", [](auto& r) { r.context.selection = std::string(12'001, 's'); },
       "AI selection is too large."},
      {"before and after too big",
       [](auto& r) {
         // Both texts are one over 3000, and the one before is reported first.
         r.context.before = std::string(3'001, 'b');
         r.context.after = std::string(3'001, 'a');
       },
       "AI before context is too large."},
      {"after too big", [](auto& r) { r.context.after = std::string(3'001, 'a'); }, "AI after context is too large."},
      {"title of 257", [](auto& r) { r.document.title = std::string(257, 't'); }, "AI document title is too large."},
      {"locale of 33", [](auto& r) { r.locale = std::string(33, 'l'); }, "AI locale is invalid."},
      {"empty title, locale and path",
       [](auto& r) {
         // Title, locale and heading path have upper bounds but may be empty, unlike the id and
         // the prompt.
         r.document.title.clear();
         r.locale.clear();
         r.document.heading_path.clear();
       },
       "ok"},
      {"nine headings of one character",
       [](auto& r) { r.document.heading_path = std::vector<std::string>(9, "h"); }, "AI heading context is too large."},
      {"eight headings of 160",
       [](auto& r) { r.document.heading_path = std::vector<std::string>(8, std::string(160, 'h')); }, "ok"},
      {"third heading of 161",
       [](auto& r) {
         r.document.heading_path = std::vector<std::string>(8, "h");
         // Eight headings are within the count, so it is the length of the third, one over 160,
         // that fails; a check of the first alone would miss it.
         r.document.heading_path[2] = std::string(161, 'h');
       },
       "AI heading context is too large."},
  };
  for (auto const& c : cases) {
    auto request = edit_request();
    c.change(request);
    EXPECT_EQ(verdict(validate_ai_edit_request(request)), c.expected) << c.name;
  }
}

TEST(AiLimits, ImageRequestHasNoBeforeOrAfter) {
  records::AiImageGenerationRequest request{"req", "A cat", "ko", {"", {}}, {std::string(12'000, 's')}};
  EXPECT_EQ(verdict(validate_ai_image_request(request)), "ok");
  request.context.selection += "s";
  EXPECT_EQ(verdict(validate_ai_image_request(request)), "AI selection is too large.");
  request = {"req", "A cat", std::string(33, 'l'), {"", {}}, {""}};
  EXPECT_EQ(verdict(validate_ai_image_request(request)), "AI locale is invalid.");
  request = {"", "A cat", "", {"", {}}, {""}};
  EXPECT_EQ(verdict(validate_ai_image_request(request)), "AI request id is invalid.");
}

// Adding trims the text and drops blank ones, while asking and taking compare exactly: " a\t" is
// stored as "a" and found just by "a".
TEST(AiCancellation, TrimmedTextsTakenOnce) {
  add_ai_cancellation("");
  add_ai_cancellation(" ");
  EXPECT_FALSE(is_ai_request_cancelled(""));
  EXPECT_FALSE(is_ai_request_cancelled(" "));
  add_ai_cancellation(" a\t");
  EXPECT_TRUE(is_ai_request_cancelled("a"));
  EXPECT_FALSE(is_ai_request_cancelled(" a\t"));
  // The failed take leaves "a" in place for the next line; a successful one removes it.
  EXPECT_FALSE(take_ai_cancellation(" a\t"));
  EXPECT_TRUE(take_ai_cancellation("a"));
  EXPECT_FALSE(take_ai_cancellation("a"));
  add_ai_cancellation("b");
  clear_ai_cancellation("b");
  EXPECT_FALSE(is_ai_request_cancelled("b"));
  EXPECT_FALSE(take_ai_cancellation(" "));
}

}  // namespace
}  // namespace tolv::ai_provider
