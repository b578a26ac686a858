/*
 * Runs the PDF export command against a fake printer that writes, fails or stays silent on demand.
 * A test approves a target for a window, calls the command, and then looks at the reply, at the
 * page setups the fake recorded and at the folder itself. The export spends the approval, creates
 * a temporary file beside the target, has the webview print into it, and only then replaces the
 * target; the tests break in at several of these steps. Target checks, page sizes and the one-shot
 * channel are also tested on their own.
 */
#include "pdf_export/pdf_export.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "app_entry/built_bodies.hpp"
#include "app_entry/harness.hpp"
#include "pdf_export/pdf_fixture.hpp"
#include "pdf_export/pdf_fonts.hpp"

namespace tolv::app_entry {
namespace {

namespace fs = std::filesystem;
using records::PdfMargin;
using records::PdfOrientation;
using records::PdfPaper;
using testing::err;
using testing::Harness;

std::string const kRefused = "linked document must stay inside the current document folder";

std::string read(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> names_in(fs::path const& folder) {
  std::vector<std::string> out;
  for (auto const& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, and the tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PdfTarget, ExtensionAndFolderChecks) {
  // mkdtemp writes the final name over the X's, so it needs a writable buffer and not a literal.
  std::string tmpl = (fs::temp_directory_path() / "tolv-pdf-XXXXXX").string();
  fs::path dir = ::mkdtemp(tmpl.data());
  std::string const ext = "PDF export target must use a .pdf extension.";
  std::string const folder = "PDF export target folder does not exist.";
  // The extension is checked before the folder, so an empty path reports the extension. A file
  // named just ".pdf" has no extension in std::filesystem, and "a.pdf" names no folder at all.
  struct Case {
    std::string path;
    std::string error;  // empty: passes
  } cases[] = {
      {(dir / "x.PDF").string(), ""},
      {(dir / "x.pdf").string(), ""},
      {(dir / "x.pdf.txt").string(), ext},
      {(dir / "x").string(), ext},
      {(dir / "x.pdff").string(), ext},
      {(dir / ".pdf").string(), ext},
      {"", ext},
      {"a.pdf", folder},
      {(dir / "missing" / "a.pdf").string(), folder},
  };
  for (auto const& c : cases) {
    auto got = validate_pdf_target(c.path);
    EXPECT_EQ(got ? std::string() : got.error(), c.error) << c.path;
  }
  fs::remove_all(dir);
}

// Width and height stay upright in landscape and only the flag changes: A4 remains 210 by 297.
TEST(PdfPageSetupValues, PaperIsUprightAndLandscapeIsAnOrientation) {
  struct Case {
    records::PdfPrintOptions options;
    PdfPageSetup setup;
  } cases[] = {
      {{PdfPaper::A4, PdfOrientation::Landscape, PdfMargin::Normal}, {"iso_a4", 210, 297, true, 20}},
      {{PdfPaper::Letter, PdfOrientation::Portrait, PdfMargin::Narrow}, {"na_letter", 215.9, 279.4, false, 12}},
      {{PdfPaper::Letter, PdfOrientation::Landscape, PdfMargin::Wide}, {"na_letter", 215.9, 279.4, true, 25}},
  };
  for (auto const& c : cases) EXPECT_EQ(page_setup_for(c.options), c.setup);

  records::AppSettings settings;
  settings.print_paper = "Letter";
  settings.print_orientation = "landscape";
  settings.print_margin = "wide";
  EXPECT_EQ(print_options_from_settings(settings),
            (records::PdfPrintOptions{PdfPaper::Letter, PdfOrientation::Landscape, PdfMargin::Wide}));
  // Each unknown value falls back by itself: A3 to A4, medium to Normal, while the landscape set
  // above holds.
  settings.print_paper = "A3";
  settings.print_margin = "medium";
  EXPECT_EQ(print_options_from_settings(settings),
            (records::PdfPrintOptions{PdfPaper::A4, PdfOrientation::Landscape, PdfMargin::Normal}));
}

// Prints by writing what it is told into the file, or fails, or drops the request.
struct FakeWebviewPdf final : WebviewPdf {
  enum class Mode { Write, Fail, Drop, WriteNothing } mode = Mode::Write;
  // Empty means that the question is dropped without an answer.
  std::optional<bool> support = true;
  std::vector<PdfPageSetup> setups;
  std::vector<std::string> outputs;
  std::function<void()> while_printing;  // what another process does meanwhile
  std::string printed = "%PDF-1.7 new";
  void print_to_pdf(std::string_view window, std::string const& path, PdfPageSetup const& setup,
                    std::function<void(PdfOutcome)> done) override {
    EXPECT_EQ(window, "main");
    setups.push_back(setup);
    outputs.push_back(path);
    // Comes between the creation of the temporary file and the printing, so a test can change the
    // folder while the export is under way.
    if (while_printing) while_printing();
    // Returning here lets go of done without calling it, which the export must notice as a closed
    // request.
    if (mode == Mode::Drop) return;
    if (mode == Mode::Fail) return done(unexpected(pdf_export_failure("Printer not found")));
    // WriteNothing skips this and still reports success, so the export has to look at the file
    // itself.
    if (mode == Mode::Write) std::ofstream(path, std::ios::binary | std::ios::trunc) << printed;
    done(PdfOutcome{});
  }
  void supports_pdf(std::string_view, std::function<void(bool)> done) override {
    if (support) done(*support);
  }
};

struct PdfCommands : ::testing::Test {
  fs::path root;
  BuiltCommandBodies bodies;
  TaskRuntime runtime{2};
  std::unique_ptr<Harness> h;
  std::shared_ptr<FakeWebviewPdf> pdf = std::make_shared<FakeWebviewPdf>();

  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tolv-pdf-XXXXXX").string();
    // canonical resolves links in the temporary path, so that it compares equal to the folder of
    // the path handed to the printer.
    root = fs::canonical(::mkdtemp(tmpl.data()));
    h = std::make_unique<Harness>(bodies, std::vector<std::string>{}, runners_for(runtime));
    h->state.webview_pdf = pdf;
  }
  void TearDown() override {
    // The runtime is shut down before the folder it worked in is taken away.
    runtime.shutdown();
    fs::remove_all(root);
  }
  void approve(std::string const& path, std::string const& window = "main") {
    // Stands in for the user's choice of a save target: approvals are kept per window, under the
    // resolved path, and one export uses one up.
    h->access->save_approved[window].insert(resolve_path(path));
  }
  InvocationReply export_to(std::string const& path, std::string options = R"({"paper":"Letter","orientation":"landscape","margin":"wide"})") {
    return h->call("export_current_webview_pdf", nlohmann::json{{"path", path}, {"options", nlohmann::json::parse(options)}}.dump());
  }
};

TEST_F(PdfCommands, WritesTheApprovedTargetOnceThroughATemporaryFile) {
  std::string target = (root / "out.pdf").string();
  // An old file with a mode of its own shows that the result takes over that mode and not the
  // temporary file's.
  std::ofstream(target) << "old";
  ::chmod(target.c_str(), 0640);
  approve(target);
  EXPECT_EQ(export_to(target), testing::ok("null"));
  EXPECT_EQ(read(target), "%PDF-1.7 new");
  EXPECT_EQ(names_in(root), std::vector<std::string>{"out.pdf"});
  struct stat info {};
  ::stat(target.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0640u);  // a replaced file keeps its mode
  ASSERT_EQ(pdf->setups.size(), 1u);
  EXPECT_EQ(pdf->setups[0], (PdfPageSetup{"na_letter", 215.9, 279.4, true, 25}));
  EXPECT_EQ(fs::path(pdf->outputs[0]).parent_path(), root);  // beside the target, not the target itself
  EXPECT_NE(pdf->outputs[0], target);
  // The approval was used up.
  EXPECT_EQ(export_to(target), err(kRefused));
  EXPECT_EQ(pdf->setups.size(), 1u);
}

TEST_F(PdfCommands, TheWrittenFileEmbedsOnlyTheGlyphsItDraws) {
  pdf->printed = testing::pdf_fixture().bytes;
  std::string target = (root / "out.pdf").string();
  approve(target);
  EXPECT_EQ(export_to(target), testing::ok("null"));
  auto compacted = compact_pdf_fonts(pdf->printed);
  ASSERT_TRUE(compacted);
  // The expected bytes come from running compact_pdf_fonts on the same print, so this checks that
  // the export applies it before the file goes into place. The short fake text of the other tests
  // comes through unchanged.
  EXPECT_EQ(read(target), compacted->bytes);
  EXPECT_EQ(names_in(root), std::vector<std::string>{"out.pdf"});
}

TEST_F(PdfCommands, RefusesWhatThisWindowDidNotPickForSaving) {
  std::string target = (root / "out.pdf").string();
  approve(target, "other");
  EXPECT_EQ(export_to(target), err(kRefused));
  h->access->active["main"] = resolve_path(target);  // its own document is not enough
  EXPECT_EQ(export_to(target), err(kRefused));
  // A target that fails its checks has used its approval up all the same.
  std::string text = (root / "out.txt").string();
  approve(text);
  EXPECT_EQ(export_to(text), err("PDF export target must use a .pdf extension."));
  EXPECT_EQ(export_to(text), err(kRefused));
  EXPECT_TRUE(pdf->setups.empty());
}

TEST_F(PdfCommands, AFailedOrDroppedPrintLeavesNothingBehind) {
  std::string target = (root / "out.pdf").string();
  std::ofstream(target) << "old";
  struct Case {
    FakeWebviewPdf::Mode mode;
    std::string error;
  } cases[] = {
      {FakeWebviewPdf::Mode::Fail, "WebView2 PDF export failed: Printer not found"},
      {FakeWebviewPdf::Mode::Drop, "PDF export closed before completing."},
      {FakeWebviewPdf::Mode::WriteNothing, "WebView2 PDF export failed: the printer wrote no PDF"},
  };
  for (auto const& c : cases) {
    pdf->mode = c.mode;
    // Approved anew each round, because even a failed export spends its approval.
    approve(target);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(export_to(target), err(c.error));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));  // never the 120 s wait
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(names_in(root), std::vector<std::string>{"out.pdf"});
  }
}

TEST_F(PdfCommands, AFolderThatCannotTakeTheFileFailsBeforePrinting) {
  std::string file = (root / "plain").string();
  std::ofstream(file) << "x";
  // A read-only mount keeps even root out; a folder without write permission keeps others out.
  std::string target = (root / "locked").string();
  fs::create_directory(target);
  ::chmod(target.c_str(), 0555);
  if (::geteuid() == 0) target = "/proc/self";
  target += "/out.pdf";
  approve(target);
  auto got = export_to(target);
  EXPECT_FALSE(got.ok);
  // The reply is a JSON string, so the prefix begins with its quote. Only the start is compared,
  // as the reason after it may differ between the two folders.
  EXPECT_EQ(got.json.rfind("\"WebView2 PDF export failed: ", 0), 0u) << got.json;
  // An empty list shows that the folder's refusal is met before the printer is called.
  EXPECT_TRUE(pdf->setups.empty());
  EXPECT_FALSE(fs::exists(target));
  ::chmod((root / "locked").c_str(), 0755);
}

// The print takes a while, and the target's place may change meanwhile: a FIFO or link put at the name is never
// replaced, and a folder swapped for a link gets nothing renamed into it.
TEST_F(PdfCommands, WhatArrivesAtTheTargetWhilePrintingIsNeverReplaced) {
  fs::create_directories(root / "proj");
  fs::create_directories(root / "secret");
  std::ofstream(root / "secret/out.pdf") << "%PDF-1.4 secret";
  std::string target = (root / "proj/out.pdf").string();
  struct Case {
    char const* name;
    std::function<void()> meanwhile;
    std::string error;
    fs::file_type at_target;  // what is at proj/out.pdf afterwards, seen without following a link
  } const cases[] = {
      {"a FIFO at the name", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0); },
       "file operation failed: target path is not a regular file", fs::file_type::fifo},
      {"a link at the name", [&] { fs::create_symlink("../secret/out.pdf", target); },
       "file operation failed: target path is not a regular file", fs::file_type::symlink},
      {"the folder swapped for a link",
       [&] {
         // After the swap the approved name leads to secret/out.pdf. The real folder lives on as
         // proj-moved and has to end up empty, without a leftover temporary file.
         fs::rename(root / "proj", root / "proj-moved");
         fs::create_directory_symlink("secret", root / "proj");
       },
       // The printer wrote through the link; nothing is renamed anywhere.
       kRefused, fs::file_type::regular},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    approve(target);
    pdf->while_printing = c.meanwhile;
    EXPECT_EQ(export_to(target), err(c.error));
    EXPECT_EQ(read(root / "secret/out.pdf"), "%PDF-1.4 secret");
    EXPECT_EQ(fs::symlink_status(target).type(), c.at_target);  // regular: the secret's own, through the link
    bool swapped = fs::is_symlink(root / "proj");
    fs::path approved = swapped ? root / "proj-moved" : root / "proj";
    EXPECT_EQ(names_in(approved), swapped ? std::vector<std::string>{} : std::vector<std::string>{"out.pdf"});
    // Back to the start for the next case; what the printer wrote through the link goes too.
    if (swapped) {
      // Removes the link itself, not the folder behind it.
      fs::remove(root / "proj");
      fs::rename(root / "proj-moved", root / "proj");
    }
    // The swap has to be undone first, or this would follow the link and delete secret/out.pdf.
    // After a swap nothing is left at the target, and remove just returns false.
    fs::remove(target);
    for (auto const& name : names_in(root / "secret"))
      if (name.ends_with(".pdf-part")) fs::remove(root / "secret" / name);
  }
}

// The main loop refuses the first piece of work handed to it (out of memory, say), and takes the rest.
struct RefusingFirstPost final : MainThreadQueue {
  explicit RefusingFirstPost(MainThreadQueue& inner) : inner(inner) {}
  void post(std::function<void()> work) override {
    // exchange returns the old value, so exactly one call throws, even if posts come from several
    // threads at once.
    if (!refused.exchange(true)) throw std::runtime_error("the main loop took no more work");
    inner.post(std::move(work));
  }
  // Held by reference, so the wrapped queue must outlive this one.
  MainThreadQueue& inner;
  std::atomic<bool> refused{false};
};

TEST_F(PdfCommands, AnExportThatThrowsAnswersAndLeavesNothingBehind) {
  std::string target = (root / "out.pdf").string();
  std::ofstream(target) << "old";
  approve(target);
  RefusingFirstPost queue(h->queue);
  // A second dispatcher over the harness's state, posting through the refusing queue. Work that is
  // accepted still lands in h->queue, which the loop below drains until the reply is in; 2000
  // rounds of 5 ms bound the wait at about 10 seconds.
  Dispatcher dispatcher(h->state, h->windows, h->events, queue, bodies, runners_for(runtime));
  std::optional<InvocationReply> got;
  dispatcher.invoke({"main", "export_current_webview_pdf",
                     R"({"path":")" + target + R"(","options":{"paper":"A4","orientation":"portrait","margin":"normal"}})"},
                    [&](InvocationReply r) { got = std::move(r); });
  // The bound only stops a run that was never answered.
  for (int i = 0; i < 2000 && !got; ++i) h->queue.run_pending_for(std::chrono::milliseconds(5));
  // got stays empty if no reply came, and an empty optional equals no value, so a missing answer
  // fails here too.
  EXPECT_EQ(got, err("the main loop took no more work"));
  EXPECT_TRUE(pdf->setups.empty());
  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(names_in(root), std::vector<std::string>{"out.pdf"});  // no .pdf-part left
}

TEST_F(PdfCommands, SupportIsTheWebviewsAnswer) {
  EXPECT_EQ(h->call("supports_native_pdf_export"), testing::ok("true"));
  pdf->support = false;
  EXPECT_EQ(h->call("supports_native_pdf_export"), testing::ok("false"));
  pdf->support.reset();  // dropped unanswered
  EXPECT_EQ(h->call("supports_native_pdf_export"), err("PDF export support check closed before completing."));
}

TEST(PdfChannel, FirstValueWinsAndLastSenderClosesIt) {
  OneShot<int> channel;
  {
    // Both copies feed the same channel. 1 is sent first and stays; 2 is ignored. The value can
    // still be read after the scope has ended and both senders are gone.
    auto a = channel.sender();
    auto b = a;
    b.send(1);
    a.send(2);
  }
  auto got = channel.wait_for(std::chrono::seconds(30));
  EXPECT_EQ(got.status, OneShot<int>::Status::Value);
  EXPECT_EQ(got.value, 1);
  OneShot<int> closed;
  { auto a = closed.sender(); }
  EXPECT_EQ(closed.wait_for(std::chrono::seconds(30)).status, OneShot<int>::Status::Closed);
  OneShot<int> silent;
  // The sender must stay alive here; without it the channel would report Closed and not TimedOut.
  auto held = silent.sender();
  EXPECT_EQ(silent.wait_for(std::chrono::milliseconds(20)).status, OneShot<int>::Status::TimedOut);
}

}  // namespace
}  // namespace tolv::app_entry
