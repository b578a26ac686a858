// Document import against the fake service: the form sent, the size and type rules, refusals, and the answer's
// checks.
#include <fcntl.h>
#include <unistd.h>

#include "ai_provider/document_import.hpp"
#include "zarn_auth/service_test.hpp"

namespace tolv::zarn_auth {
namespace {

using testing::json;
using testing::ServiceTest;

// The script calls and the log checks share this path, so the request counts below leave out
// sign-in and token traffic.
std::string const kRoute = "/api/ai/parse";
// How long the fake holds back the rest of an answer; shorter than the test time-out.
constexpr std::chrono::milliseconds kStall{90'000};
// Answers relies on this order: an import that waited for the withheld bytes would take 90 s,
// still inside the 120 s time-out, and so break the 45 s bound instead of ending early as a
// time-out.
static_assert(kStall < testing::kRoomyAiTimeout);

class DocumentImport : public ServiceTest {
 protected:
  // Uses whatever `sessions` holds at the time of the call, so a test that swaps in other settings
  // must do so before it signs in and runs. A call without an id sends "imp-1".
  AppResult<records::DocumentSnapshot> run(std::string const& path, std::optional<std::string> id = "imp-1") {
    return ai_provider::run_document_import(*sessions, path, id);
  }
  // The extra member beside `output` shows that an answer may carry fields the import does not
  // know.
  static json markdown(std::string md) { return {{"status", 200}, {"json", {{"output", {{"markdown", md}}}, {"extra", 1}}}}; }
  // ftruncate sets the length without writing any data, so files at the 50 MiB limit are quick to
  // make. They read back as zeros, which is enough where size and extension decide.
  std::string sparse(std::string const& name, off_t size) {
    std::string path = dir / name;
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return path;
  }
};

TEST_F(DocumentImport, TheFormAndTheSnapshot) {
  sign_in();
  std::string path = dir.write("Report.PDF", "%PDF-1.4 tiny");
  fake().script(kRoute, json::array({markdown("\n# Report\n\n")}));
  auto snapshot = run(path);
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().message();
  EXPECT_EQ(snapshot->source, "\n# Report\n\n");  // blank lines kept
  // An import yields an unsaved document: it has no path of its own to save to, and it starts out
  // dirty.
  EXPECT_FALSE(snapshot->path.has_value());
  EXPECT_TRUE(snapshot->dirty);
  auto logged = fake().requests(kRoute);
  ASSERT_EQ(logged.size(), 1u);
  auto const& parts = logged[0]["parts"];
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0]["name"], "document");
  // The user's file name is not sent: "Report.PDF" goes out as a fixed stem with the extension in
  // lower case.
  EXPECT_EQ(parts[0]["filename"], "document.pdf");
  EXPECT_EQ(parts[0]["text"], "%PDF-1.4 tiny");
  EXPECT_EQ(parts[1]["name"], "model");
  EXPECT_EQ(parts[1]["text"], "upstage-document-parse");
  EXPECT_EQ(parts[2]["name"], "output_format");
  EXPECT_EQ(parts[2]["text"], "markdown");
  EXPECT_EQ(parts[3]["name"], "request_id");
  EXPECT_EQ(parts[3]["text"], "imp-1");

  fake().script(kRoute, json::array({markdown("x")}));
  // An empty id counts as no id and is not refused. The log still holds the first import, so the
  // check takes the last entry.
  ASSERT_TRUE(run(path, "").has_value());
  EXPECT_EQ(fake().requests(kRoute).back()["parts"].size(), 3u);  // no request_id part
}

TEST_F(DocumentImport, RefusedBeforeAnyRequest) {
  sign_in();
  std::string pdf = dir.write("a.pdf", "x");
  EXPECT_EQ(run(dir.write("notes.md", "# x"), "i").error(), AppError::unsupported_document());
  EXPECT_EQ(run(pdf, std::string(81, 'i')).error().message(),
            "AI is unavailable: Document import request id is invalid.");
  EXPECT_EQ(run(sparse("empty.docx", 0)).error().message(),
            "AI is unavailable: Document import file size is not supported.");
  // One byte over 50 * 1024 * 1024 = 52,428,800, the size TheLargestFileIsSent gets through.
  EXPECT_EQ(run(sparse("huge.pdf", 52'428'801)).error().message(),
            "AI is unavailable: Document import file size is not supported.");
  EXPECT_EQ(run(dir / "gone.pdf").error().kind(), AppError::Kind::Io);
  // Must come before the accepted import below, which adds a request to this log.
  EXPECT_TRUE(fake().requests(kRoute).empty());
  // 80 characters pass.
  fake().script(kRoute, json::array({markdown("x")}));
  EXPECT_TRUE(run(pdf, std::string(80, 'i')).has_value());
}

TEST_F(DocumentImport, TheLargestFileIsSent) {
  // 50 MiB through the fake took 154 s at a load of 50: only the program's own bound stops a hung run here.
  auto config = roomy_config();
  // roomy_config() allows 120 s, less than the 154 s measured above, so the default of
  // ServiceTimeouts replaces it.
  config.timeouts.ai_request = zarn_auth::ServiceTimeouts{}.ai_request;
  // SetUp already made a sessions object with the short time-outs; it has to be replaced before
  // signing in, because the sign-in and the import both run through this one.
  sessions = make_sessions(config);
  sign_in();
  fake().script(kRoute, json::array({markdown("big")}));
  auto result = run(sparse("max.xlsx", 52'428'800));
  ASSERT_TRUE(result.has_value()) << result.error().message();
  auto logged = fake().requests(kRoute);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["parts"][0]["size"], 52'428'800);
  EXPECT_EQ(logged[0]["parts"][0]["filename"], "document.xlsx");
}

TEST_F(DocumentImport, Answers) {
  struct Case {
    char const* name;
    json answers;
    std::string message;  // empty: succeeds
    size_t requests;
  };
  std::string padded = std::string("{\"output\":{\"markdown\":\"ok\"}}");
  // The JSON takes 28 bytes and 20,971,492 spaces fill it up to 20 MiB exactly. White space after
  // the value keeps it valid, so size alone is tested; the announced length of 20,971,521 in the
  // table is one byte over.
  padded += std::string(20'971'520 - padded.size(), ' ');
  // A 401 or 403 leads to one resend with a renewed token, hence two requests; the other answers,
  // good or bad, are final after one.
  std::vector<Case> const cases = {
      {"403, then 200", json::array({{{"status", 403}}, markdown("ok")}), "", 2},
      {"401 twice", json::array({{{"status", 401}}, {{"status", 401}}}), "Zarn sign-in is required.", 2},
      {"a server error is not retried", json::array({{{"status", 500}, {"body", "{}"}}}),
       "Document import was rejected.", 1},
      {"announced too large",
       json::array({{{"status", 200}, {"body", "{"}, {"content_length_override", 20971521}, {"stall_ms", kStall.count()}}}),
       "Document import response was too large.", 1},
      {"exactly the largest answer", json::array({{{"status", 200}, {"body", padded}}}), "", 1},
      {"blank Markdown", json::array({markdown(" \n\t")}), "Document import produced no Markdown.", 1},
      {"no output", json::array({{{"status", 200}, {"json", {{"markdown", "x"}}}}}),
       "Document import response was invalid.", 1},
      {"invalid JSON", json::array({{{"status", 200}, {"body", "{\"output\":"}}}), "Document import response was invalid.",
       1},
      {"a value after the value", json::array({{{"status", 200}, {"body", "{\"output\":{\"markdown\":\"x\"}} 1"}}}),
       "Document import response was invalid.", 1},
  };
  std::string path = dir.write("scan.png", "\x89PNG....");
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty log for its count, and a new sign-in because two refusals in a row
    // clear the stored session.
    fake().reset();
    sessions = make_sessions(roomy_config());
    sign_in();
    fake().script(kRoute, c.answers);
    auto started = std::chrono::steady_clock::now();
    auto result = run(path);
    if (c.message.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error().message();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), "AI is unavailable: " + c.message);
    }
    EXPECT_EQ(fake().requests(kRoute).size(), c.requests);
    // None waits for the stall or the time-out: a bound far from any answer's work and short of both.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kStall / 2);
  }
}

// The extension is put in lower case; a missing one, or one that is not valid UTF-8 such as the
// byte FF, becomes "bin".
TEST(ImportUploadName, FromTheExtension) {
  EXPECT_EQ(ai_provider::import_upload_file_name("/d/Report.PDF"), "document.pdf");
  EXPECT_EQ(ai_provider::import_upload_file_name("/d/scan.TiFF"), "document.tiff");
  EXPECT_EQ(ai_provider::import_upload_file_name("/d/noext"), "document.bin");
  EXPECT_EQ(ai_provider::import_upload_file_name("/d/odd.\xFF"), "document.bin");
}

}  // namespace
}  // namespace tolv::zarn_auth
