// The event-stream reader fed byte chunks: the same events and outcome whatever the splits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai_provider/ai_edit_stream.hpp"

namespace tolv::ai_provider {
namespace {

// One run boiled down to comparable values, so the case tables check success and failure alike.
// `invalidated` counts the calls of the reader's third constructor argument.
struct Outcome {
  std::vector<std::string> events;
  std::string result;  // the final text, or "error: <message>"
  int invalidated = 0;
};

// Feeds `body` cut every `step` bytes (0: whole), then ends the body.
Outcome read(std::string const& body, size_t step) {
  Outcome out;
  // Both callbacks write into `out` by reference, so it is declared first and outlives the reader.
  AiStreamReader reader("r1", [&](std::string const& e) { out.events.push_back(e); }, [&] { ++out.invalidated; });
  auto settle = [&](AppResult<std::string> const& r) {
    out.result = r ? *r : "error: " + r.error().message();
  };
  // Step 0 makes the whole body one piece. An empty body would give n = 0, but then the loop does
  // not start, so a zero step cannot spin.
  size_t n = step ? step : body.size();
  for (size_t at = 0; at < body.size(); at += n) {
    // An empty return means the reader wants more bytes. The first value is final: the rest of the
    // body is not fed and finish() is not called.
    if (auto r = reader.feed(std::string_view(body).substr(at, n))) {
      settle(*r);
      return out;
    }
  }
  // Reached when no piece settled the outcome. finish() then decides, as for a last line with no
  // line end or a body that stops before done.
  settle(reader.finish());
  return out;
}

// Expected events are compared as text, so key order and the explicit nulls count. `d` is pasted
// in raw and must already be escaped for JSON.
std::string delta(std::string const& d) {
  return R"({"request_id":"r1","state":"delta","markdown":null,"delta":")" + d +
         R"(","error_key":null,"status_key":null})";
}
// The state stays "delta"; what marks a replacement is that the text sits in `markdown` while
// `delta` is null.
std::string snapshot(std::string const& m) {
  return R"({"request_id":"r1","state":"delta","markdown":")" + m + R"(","delta":null,"error_key":null,"status_key":null})";
}
std::string done(std::string const& m) {
  return R"({"request_id":"r1","state":"done","markdown":")" + m + R"(","delta":null,"error_key":null,"status_key":null})";
}
std::string error(std::string const& key) {
  return R"({"request_id":"r1","state":"error","markdown":null,"delta":null,"error_key":")" + key +
         R"(","status_key":null})";
}

std::string const kDone = "data: {\"type\":\"done\"}\n\n";
// The blank line closes the event. Text goes in raw, so a caller writes "\\n" to send the two
// characters of a JSON line feed escape.
std::string td(std::string const& text) { return "data: {\"type\":\"text_delta\",\"delta\":\"" + text + "\"}\n\n"; }

TEST(AiStreamReader, EventsAndOutcomeWhateverTheSplits) {
  struct Case {
    char const* name;
    std::string body;
    std::vector<std::string> events;
    std::string result;
    int invalidated = 0;
  };
  // Three bytes in UTF-8, so cuts every 1 or 2 bytes fall inside the character.
  std::string const han = "\xED\x95\x9C";
  // Failures differ in what they pass on: bad JSON and a body without done end in an error event,
  // while a line that is not UTF-8 ends with no event at all. Deltas already sent stay sent, so
  // the white-space case lists both before its error. Of the error codes here, only TOKEN_EXPIRED
  // in that exact spelling raises the invalidated count.
  std::vector<Case> const cases = {
      {"two deltas then done", "data: {\"type\":\"text_delta\",\"delta\":\"A\"}\n\ndata:{\"type\":\"text_delta\",\"delta\":\"B\"}\n\n" + kDone,
       {delta("A"), delta("B"), done("AB")}, "AB"},
      {"a snapshot replaces what came before",
       td("A") + td("B") + "data: {\"type\":\"text_delta\",\"snapshot\":\"C\",\"delta\":\"x\"}\n\n" + td("D") + kDone,
       {delta("A"), delta("B"), snapshot("C"), delta("D"), done("CD")}, "CD"},
      {"two data lines are joined with a line feed",
       "data: {\"type\":\"text_delta\",\ndata:   \"delta\":\"J\"}\n\n" + kDone, {delta("J"), done("J")}, "J"},
      {"CRLF lines and a multi-byte character",
       "data: {\"type\":\"text_delta\",\"delta\":\"" + han + "\"}\r\n\r\ndata: {\"type\":\"done\"}\r\n\r\n",
       {delta(han), done(han)}, han},
      {"done as the last line without an empty line", td("Z") + "data: {\"type\":\"done\"}", {delta("Z"), done("Z")},
       "Z"},
      {"other lines and other types are ignored",
       ": comment\nevent: x\nid: 1\nretry: 5\ndata\n\ndata: {\"type\":\"reasoning_delta\",\"delta\":\"no\"}\n\n"
       "data: {\"type\":\"tool_call_start\"}\n\n" + td("ok") + kDone,
       {delta("ok"), done("ok")}, "ok"},
      {"white space only is no content", td(" ") + td("\\n") + kDone,
       {delta(" "), delta("\\n"), error("aiInvalidOutput")}, "error: AI is unavailable: AI provider returned no content."},
      {"data that is not JSON", "data: {nope\n\n", {error("aiInvalidOutput")},
       "error: AI is unavailable: AI stream was invalid."},
      {"an object without a text type", "data: {\"type\":1}\n\n", {error("aiInvalidOutput")},
       "error: AI is unavailable: AI stream was invalid."},
      {"an expired token", "data: {\"type\":\"error\",\"code\":\"TOKEN_EXPIRED\"}\n\n", {error("aiAuthRequired")},
       "error: AI is unavailable: AI request failed.", 1},
      {"codes compare exactly", "data: {\"type\":\"error\",\"code\":\"token_expired\"}\n\n", {error("aiTestFailed")},
       "error: AI is unavailable: AI request failed."},
      {"no credits", "data: {\"type\":\"error\",\"code\":\"INSUFFICIENT_CREDITS\"}\n\n",
       {error("aiInsufficientCredits")}, "error: AI is unavailable: AI request failed."},
      {"the body ends without done", td("A") + td("B"), {delta("A"), delta("B"), error("aiTestFailed")},
       "error: AI is unavailable: AI stream ended before completion."},
      {"a line that is not UTF-8", "data: \xFF\n\n", {}, "error: AI is unavailable: AI stream was invalid."},
      {"what follows done is dropped", td("A") + kDone + "data: {nope\n\n", {delta("A"), done("A")}, "A"},
  };
  for (auto const& c : cases) {
    for (size_t step : {size_t{0}, size_t{1}, size_t{2}, size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + ", cut every " + std::to_string(step));
      auto got = read(c.body, step);
      EXPECT_EQ(got.events, c.events);
      EXPECT_EQ(got.result, c.result);
      EXPECT_EQ(got.invalidated, c.invalidated);
    }
  }
}

// The answer as a whole and an event still open are bounded; past the bound the stream fails as a broken read
// does, having passed on no more than it read.
TEST(AiStreamReader, TheAnswerAndAnOpenEventAreBounded) {
  std::string const mib(1 << 20, 'x');
  // A delta, comment lines and done, `total` bytes in all: exactly the bound passes, one byte more fails.
  auto answer_of = [](size_t total) {
    std::string pad_line = ":" + std::string(9u << 20, ' ') + "\n";
    std::string body = td("A") + pad_line + pad_line;
    // The filler is what is left after the parts around it; the 2 counts its colon and line feed.
    // `total` must exceed the roughly 18 MiB already in place, or the unsigned subtraction wraps.
    body += ":" + std::string(total - body.size() - kDone.size() - 2, ' ') + "\n" + kDone;
    return body;
  };
  std::string const exact = answer_of(kMaxAiEditAnswerBytes), over = answer_of(kMaxAiEditAnswerBytes + 1);
  ASSERT_EQ(exact.size(), kMaxAiEditAnswerBytes);
  ASSERT_EQ(over.size(), kMaxAiEditAnswerBytes + 1);
  struct Case {
    char const* name;
    std::string body;
    std::string result;
    // An upper limit rather than an exact count, since how many deltas pass before the failure may
    // depend on the cut.
    size_t most_events;
  } const cases[] = {
      {"exactly the bound", exact, "A", 2},
      {"one byte past the bound", over, "error: AI is unavailable: AI stream failed.", 1},
      {"deltas without end", [&] {
         std::string body;
         // 24 deltas of 1 MiB and no done: the failure has to come from the bound, after at most
         // 20 of them.
         for (int i = 0; i < 24; ++i) body += td(mib);
         return body;
       }(), "error: AI is unavailable: AI stream failed.", 20},
      // Within the bound for the answer, past the one for an event.
      {"an event whose end comes too late", [&] {
         std::string body;
         // 18 MiB of data lines with no blank line between them make one open event, so no event
         // may be passed on.
         for (int i = 0; i < 18; ++i) body += "data: " + mib + "\n";
         return body + "\n" + kDone;
       }(), "error: AI is unavailable: AI stream failed.", 0},
  };
  for (auto const& c : cases) {
    for (size_t step : {size_t{0}, size_t{65536}}) {
      SCOPED_TRACE(std::string(c.name) + ", cut every " + std::to_string(step));
      auto got = read(c.body, step);
      EXPECT_EQ(got.result, c.result);
      EXPECT_LE(got.events.size(), c.most_events);
    }
  }
}

TEST(AiStreamReader, AnEndlessLineIsRefused) {
  AiStreamReader reader("r1", {}, {});
  std::string piece(1 << 20, 'x');
  std::optional<AppResult<std::string>> outcome;
  // Stops at the first outcome, and after 20 MiB at the latest, so a reader without a limit fails
  // the assertion instead of looping on.
  for (int i = 0; i < 20 && !outcome; ++i) outcome = reader.feed(piece);
  ASSERT_TRUE(outcome);
  // error() may be read only on a failure, so this check has to stop the test first.
  ASSERT_FALSE(outcome->has_value());
  EXPECT_EQ(outcome->error().message(), "AI is unavailable: AI stream was invalid.");
}

}  // namespace
}  // namespace tolv::ai_provider
