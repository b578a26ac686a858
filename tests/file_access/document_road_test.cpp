// The document road through the real dispatcher: approvals from start-up, drops and second launches, then open,
// render, stat, save, export and images as a window uses them.
#include <gtest/gtest.h>

#include <filesystem>

#include "command_seams/open_requests.hpp"
#include "app_entry/window_events.hpp"
#include "file_access/road.hpp"
#include "support/path_keys.hpp"

namespace tolv::file_access {
namespace {

using testing::args;
using testing::export_args;
using testing::kRefused;
using testing::Road;
using testing::save_args;
using tolv::testing::read_file;
using tolv::testing::TempDir;
namespace fs = std::filesystem;

// Uses EXPECT because an ASSERT cannot return from a function with a result. After a failed call
// it gives a null value, so the caller's comparisons fail in turn instead of a parse error ending
// the test.
nlohmann::json answer(app_entry::InvocationReply const& r) {
  EXPECT_TRUE(r.ok) << r.json;
  return r.ok ? nlohmann::json::parse(r.json) : nlohmann::json();
}

TEST(DocumentRoad, ANameThatIsNotUtf8IsSavedBackToItsOwnFile) {
  TempDir dir;
  std::string latin = dir.write("caf\xE9.md", "old\n");
  // The text form of the name, with U+FFFD in place of the byte E9. No file on disk bears it, so
  // each use of it has to be led back to the real name.
  std::string shown = dir / "caf\xEF\xBF\xBD.md";
  // The original bytes enter here alone. From now on the window speaks of shown, and the program
  // must remember which file that stands for.
  Road road({latin});  // as given on the command line
  auto opened = answer(road.call("w1", "open_document", args({{"path", shown}})));
  EXPECT_EQ(opened["source"], "old\n");
  EXPECT_EQ(opened["path"], shown);
  EXPECT_EQ(opened["title"], "caf\xEF\xBF\xBD.md");
  EXPECT_EQ(answer(road.call("w1", "render_markdown", args({{"source", "# R"}, {"path", shown}})))["path"], shown);
  EXPECT_EQ(answer(road.call("w1", "stat_document", args({{"path", shown}})))["exists"], true);

  auto saved = answer(road.call("w1", "save_document", save_args(shown, "new\n")));
  EXPECT_EQ(saved["path"], shown);
  EXPECT_EQ(read_file(latin), "new\n");
  // Writing to the text form would have made a second file and left the user's own one stale.
  EXPECT_FALSE(fs::exists(shown));
  // Exactly one entry remains, so the save left no extra file under some third name either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(DocumentRoad, RenderAndStatAnswerOnlyTheWindowsActiveDocument) {
  TempDir dir;
  std::string a = dir.write("a.md", "# A\n"), b = dir.write("b.md", "# B\n");
  // Both files start out approved for opening, which is what lets the refusals for b below show
  // that approval alone is not enough.
  Road road({a, b});
  ASSERT_TRUE(road.call("w1", "open_document", args({{"path", a}})).ok);
  auto render = [&](std::string const& window, std::string const& path) {
    return Road::error_of(road.call(window, "render_markdown", args({{"source", "# Edited"}, {"path", path}})));
  };
  auto stat = [&](std::string const& window, std::string const& path) {
    return Road::error_of(road.call(window, "stat_document", args({{"path", path}})));
  };
  auto rendered = answer(road.call("w1", "render_markdown", args({{"source", "# Edited"}, {"path", a}})));
  EXPECT_EQ(rendered["title"], "a.md");
  EXPECT_EQ(rendered["source"], "# Edited");
  EXPECT_EQ(read_file(a), "# A\n");  // never written
  // The path is compared after normalising, so "./a.md" still names the active document.
  EXPECT_TRUE(road.call("w1", "stat_document", args({{"path", dir / "./a.md"}})).ok);
  EXPECT_EQ(render("w2", a), kRefused);  // another window
  EXPECT_EQ(stat("w2", a), kRefused);
  EXPECT_EQ(render("w1", b), kRefused);  // approved for opening, but no approval counts here
  EXPECT_EQ(stat("w1", b), kRefused);
  EXPECT_TRUE(road.call("w2", "render_markdown", args({{"source", "# U"}})).ok);  // untitled: any window

  ASSERT_TRUE(road.call("w1", "open_document", args({{"path", b}})).ok);  // the next one replaces it
  // A window has one active document. Opening b made a foreign to w1, although w1 had it open a
  // moment ago.
  EXPECT_EQ(render("w1", a), kRefused);
  EXPECT_TRUE(road.call("w1", "stat_document", args({{"path", b}})).ok);
}

TEST(DocumentRoad, OpenAndSaveUseTheirApprovalsUpOnce) {
  TempDir dir;
  std::string a = dir.write("a.md", "# A\n");
  // Started without paths, so no approval exists until the test grants one.
  Road road;
  EXPECT_EQ(Road::error_of(road.call("w1", "open_document", args({{"path", a}}))), kRefused);
  road.access->approve_open_path(a);
  fs::remove(a);
  // Only the start of the message is compared, leaving out the system's own wording. The point is
  // that the approval got the call as far as the file.
  EXPECT_TRUE(Road::error_of(road.call("w1", "open_document", args({{"path", a}})))
                  .starts_with("file operation failed: "));
  // With the file back in place a read would work, so the next refusal shows that the failed open
  // has spent the approval.
  dir.write("a.md", "# A\n");
  EXPECT_EQ(Road::error_of(road.call("w1", "open_document", args({{"path", a}}))), kRefused);  // used up

  // A save target approved before the file exists; from then on it is the window's active document.
  std::string fresh = dir / "./fresh.md";
  // Approved under the spelling "./fresh.md" and later saved as "fresh.md": both have to lead to
  // the same approval and the same active document.
  road.access->approve_save_path("w1", fresh);
  EXPECT_EQ(Road::error_of(road.call("w2", "save_document", save_args(fresh, "x\n"))), kRefused);
  ASSERT_TRUE(road.call("w1", "save_document", save_args(fresh, "one\n")).ok);
  // The first save used the approval up. This one passes because that save made the file w1's
  // active document.
  ASSERT_TRUE(road.call("w1", "save_document", save_args(dir / "fresh.md", "two\n")).ok);
  EXPECT_EQ(read_file(dir / "fresh.md"), "two\n");
  EXPECT_TRUE(road.call("w1", "open_document", args({{"path", dir / "fresh.md"}})).ok);  // reload
  // Being active in w1 gives other windows no right to write the file.
  EXPECT_EQ(Road::error_of(road.call("w2", "save_document", save_args(dir / "fresh.md", "x\n"))), kRefused);
  // A read-only file is refused and stays the window's document as it was.
  ::chmod((dir / "fresh.md").c_str(), 0444);
  // Root may write whatever the permission bits say, so the refusal is expected of an ordinary
  // user only.
  if (::geteuid() != 0) {
    EXPECT_EQ(Road::error_of(road.call("w1", "save_document", save_args(dir / "fresh.md", "3\n"))),
              "document is read only");
  }
}

TEST(DocumentRoad, ADocumentWindowIsHandedItsDocument) {
  TempDir dir;
  std::string a = dir.write("docs/a.md", "# A\n[n](sub/next.md)\n"), next = dir.write("docs/sub/next.md", "# N\n");
  std::string other = dir.write("docs/other.md", "# O\n");
  Road road({a});
  EXPECT_EQ(Road::error_of(road.call("w1", "open_document_window", args({{"path", a}}))), "<ok> null");
  // The window is opened by a queued task after the command has replied, so the queue has to run
  // before the recorded calls are read.
  road.queue.run_pending();
  EXPECT_EQ(road.windows.calls, std::vector<std::string>{"document " + a});
  // The start-up approval let w1 ask; the new window's own open is accepted once.
  ASSERT_TRUE(road.call("doc_a", "open_document", args({{"path", a}})).ok);
  // The open in doc_a took the single approval that came with the new window, so an unrelated
  // window gets nothing.
  EXPECT_EQ(Road::error_of(road.call("w3", "open_document", args({{"path", a}}))), kRefused);
  // From its active document a window hands it on again without any approval.
  ASSERT_TRUE(road.call("doc_a", "open_document_window", args({{"path", a}})).ok);
  EXPECT_TRUE(road.call("w3", "open_document", args({{"path", a}})).ok);
  // other.md exists beside a.md, but it is neither approved nor active in doc_a, so the window
  // cannot hand it on.
  EXPECT_EQ(Road::error_of(road.call("doc_a", "open_document_window", args({{"path", other}}))), kRefused);

  // The link is resolved from the folder of the base document: docs/a.md with sub/next.md gives
  // docs/sub/next.md. Following it also approves the result, which the open below relies on.
  auto linked = road.call("doc_a", "resolve_relative_markdown_link", args({{"basePath", a}, {"href", "sub/next.md"}}));
  EXPECT_EQ(Road::error_of(linked), "<ok> " + records::write_json(next));
  EXPECT_TRUE(road.call("doc_a", "open_document", args({{"path", next}})).ok);
  // Asked from w3, because doc_a has just moved on to next.md, while w3 still has a.md, the base
  // of the link, as its active document.
  ASSERT_TRUE(road.call("w3", "open_relative_document_window", args({{"basePath", a}, {"href", "sub/next.md"}})).ok);
  road.queue.run_pending();
  EXPECT_EQ(road.windows.calls.back(), "document " + next);
  // The front end hands back what it did not use.
  ASSERT_TRUE(road.call("w9", "revoke_open_paths", R"({"paths":[)" + records::write_json(next) + "]}").ok);
  // Passing the link on had approved next.md again. Without the revoke this open would have
  // succeeded.
  EXPECT_EQ(Road::error_of(road.call("w9", "open_document", args({{"path", next}}))), kRefused);
}

TEST(DocumentRoad, ExportsAndImages) {
  TempDir dir;
  std::string a = dir.write("docs/a.md", "# A\n");
  // The content begins with the PNG signature, and the text after it is filler, since these
  // commands do not need a picture that can be drawn.
  std::string outside_png = dir.write("pictures/shot.png", "\x89PNG\r\n\x1a\nrest");
  Road road({a});
  ASSERT_TRUE(road.call("w1", "open_document", args({{"path", a}})).ok);

  std::string target = dir / "docs/copy.md";
  // Having the source document active is not enough: the target needs a save approval of its own.
  EXPECT_EQ(Road::error_of(road.call("w1", "export_markdown_with_embedded_images", export_args(target, a))),
            kRefused);
  road.access->approve_save_path("w1", target);
  auto exported = answer(road.call("w1", "export_markdown_with_embedded_images", export_args(target, a)));
  EXPECT_EQ(exported["embedded_count"], 0);
  // The file holds the text sent with the export, "# E", and not the "# A" on disk, so unsaved
  // edits are what gets exported.
  EXPECT_EQ(read_file(target), "# E\n");
  // The approval is granted so that the call gets past that check and fails for the reason under
  // test, the target being the source itself.
  road.access->approve_save_path("w1", a);
  EXPECT_EQ(Road::error_of(road.call("w1", "export_markdown_with_embedded_images", export_args(a, a))),
            "export path must be different from the current document");
  // A source document that is not the active one loses the target's approval all the same.
  road.access->approve_save_path("w1", target);
  EXPECT_EQ(Road::error_of(road.call("w1", "export_markdown_with_embedded_images", export_args(target, outside_png))),
            kRefused);
  // The approval is taken before the source is checked, so a failed export cannot be repeated
  // without asking the user again.
  EXPECT_FALSE(road.access->is_save_approved(resolve_path(target), "w1"));

  road.access->approve_image_path(outside_png);
  auto inserted = answer(road.call("w1", "insert_image", args({{"documentPath", a}, {"imagePath", outside_png}})));
  // The copy goes into a folder named after the document, beside it: docs/a.md gives
  // docs/a.assets.
  EXPECT_EQ(inserted["copied_to"], dir / "docs/a.assets/shot.png");
  // The image approval was spent by the first insertion, so the same picture has to be picked
  // again.
  EXPECT_EQ(Road::error_of(road.call("w1", "insert_image", args({{"documentPath", a}, {"imagePath", outside_png}}))),
            kRefused);
  auto source =
      road.call("w1", "resolve_local_image_source", args({{"documentPath", a}, {"src", "a.assets/shot.png"}}));
  EXPECT_TRUE(Road::error_of(source).starts_with("<ok> \"data:image/png;base64,")) << source.json;
  // The picture exists, but it lies outside the document's folder. The answer is null and not an
  // error, so the page can simply leave the image out.
  EXPECT_EQ(Road::error_of(road.call("w1", "resolve_local_image_source",
                                     args({{"documentPath", a}, {"src", "../pictures/shot.png"}}))),
            "<ok> null");
}

TEST(DocumentRoad, DropsAndSecondLaunchesApproveWhatThePartSays) {
  TempDir dir;
  std::string a = dir.write("a.md", "# A\n"), pdf = dir.write("Report.PDF", "%PDF"), txt = dir.write("n.txt", "x");
  std::string b = dir.write("b.md", "# B\n");
  Road road;
  // Dropped files are sorted by extension, whatever its case: a.md may be opened, Report.PDF
  // imported, and n.txt neither. The last entry is a.md again in another spelling.
  app_entry::on_files_dropped(road.state, {a, pdf, txt, dir / "./a.md"});
  EXPECT_TRUE(road.access->ensure_open_allowed(a, "any"));
  EXPECT_FALSE(road.access->ensure_import_approved(a));
  EXPECT_TRUE(road.access->ensure_import_approved(pdf));
  // The two kinds of approval do not overlap: a PDF can be imported but not opened as a document.
  EXPECT_FALSE(road.access->ensure_open_allowed(pdf, "any"));
  EXPECT_FALSE(road.access->ensure_open_allowed(txt, "any"));
  EXPECT_FALSE(road.access->ensure_import_approved(txt));

  road.windows.open.insert("main");
  // The first argument is the program's name and is passed over. b.md is relative, so it is
  // resolved against the folder of the second launch, given last, and n.txt is left out of the
  // event.
  app_entry::handle_open_request(road.state.open_requests, *road.access, road.windows, road.events,
                                 {"tolv", "b.md", "n.txt"}, dir.path());
  ASSERT_EQ(road.events.sent.size(), 1u);
  EXPECT_EQ(road.events.sent[0].event, "document_open_requested");
  EXPECT_EQ(road.events.sent[0].payload, R"({"id":1,"paths":[)" + records::write_json(b) + "]}");
  // The second launch also approved b.md, so the window can open it as soon as it gets the event.
  EXPECT_TRUE(road.call("main", "open_document", args({{"path", b}})).ok);
  EXPECT_FALSE(road.access->ensure_open_allowed(txt, "w2"));
}

}  // namespace
}  // namespace tolv::file_access
