// A hostile page: every path-taking command called with paths the page was never given. For every row the answer
// is the refusal (or, where the command normalises a path first, that path's file-operation failure), no window
// opens, no event goes out, and the folder is byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>

#include "pdf_export/pdf_export.hpp"
#include "file_access/browser_fixture.hpp"
#include "file_access/file_browser.hpp"
#include "file_access/road.hpp"

namespace tolv::file_access {
namespace {

using testing::args;
using testing::export_args;
using testing::kRefused;
using testing::Road;
using testing::save_args;
using tolv::testing::TempDir;
namespace fs = std::filesystem;

// Every entry under the folder: kind, mode and bytes (a link's target).
std::map<std::string, std::string> folder_state(std::string const& root) {
  // Keyed by path, so a rename shows as one key gone and another added. Two snapshots are equal
  // when paths, modes and contents agree; times and owners are not recorded.
  std::map<std::string, std::string> out;
  // The iterator does not enter folders through links by default, so a link is recorded as one
  // entry and what lies behind it is not read through it.
  for (auto const& entry : fs::recursive_directory_iterator(root)) {
    // lstat describes the link itself; stat would describe its target and fail on a dangling link.
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + " ";
    // Only regular files are read. Reading a FIFO would wait for a writer and hang the test.
    if (S_ISREG(st.st_mode))
      what += "file " + tolv::testing::read_file(entry.path());
    else if (S_ISLNK(st.st_mode))
      what += "link " + fs::read_symlink(entry.path()).string();
    else if (S_ISFIFO(st.st_mode))
      what += "fifo";
    else
      what += "other";
    out[entry.path().string()] = what;
  }
  return out;
}

// Goes with the mime type image/png in the clipboard calls. The data matches its declared type, so
// a refusal there comes from the path.
constexpr char kPng[] =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

struct Row {
  std::string name, window, command, args;
  bool normalised_first_fails = false;  // answered with the file-operation failure of that normalisation
};

// The test first sets up files and spends some approvals, then takes a snapshot, then sends 88
// rows built from the bad paths and 16 written by hand. The folder is compared after each row.
TEST(HostileCallers, NothingTheyWereNotGivenIsTouched) {
  TempDir dir;
  std::string docs = dir / "docs";
  std::string doc = dir.write("docs/doc.md", "# Doc\n\n![p](pic.png)\n");
  dir.write("docs/other.md", "# Other\n");
  dir.write("docs/pic.png", "\x89PNG\r\n\x1a\n");
  std::string used_png = dir.write("docs/used.png", "\x89PNG\r\n\x1a\n");
  std::string used_md = dir.write("docs/used.md", "# Used\n");
  dir.write("outside/secret.md", "secret\n");
  dir.write("docs/caf\xE9.md", "latin\n");
  // The two names differ in one byte that is not valid UTF-8, so both are shown to the page as
  // "x", a replacement character and ".md".
  std::string x_e9 = dir.write("docs/x\xE9.md", "one\n"), x_e8 = dir.write("docs/x\xE8.md", "two\n");
  fs::create_symlink("../outside/secret.md", docs + "/link.md");
  ASSERT_EQ(::mkfifo((docs + "/pipe.md").c_str(), 0644), 0);
  // A directory with a Markdown suffix: the name alone must not make it a document.
  fs::create_directory(docs + "/folder.md");

  // What the user did give: doc.md open in w1, used.md opened by w2, an image inserted once, a save target
  // for w2, an export target used once by w1, two names that are shown alike.
  Road road({doc});
  // Opening doc.md uses up the approval it was given and makes it the active document of w1. The
  // rows below rely on both: w3 can no longer open it, while w1 still can.
  ASSERT_TRUE(road.call("w1", "open_document", args({{"path", doc}})).ok);
  road.access->approve_image_path(used_png);
  ASSERT_TRUE(road.call("w1", "insert_image", args({{"documentPath", doc}, {"imagePath", used_png}})).ok);
  road.access->approve_open_path(used_md);
  ASSERT_TRUE(road.call("w2", "open_document", args({{"path", used_md}})).ok);
  // The approval belongs to w2 alone and stays unused, so the rows can try the same path from w1.
  road.access->approve_save_path("w2", docs + "/w2-target.md");
  road.access->approve_save_path("w1", docs + "/exported.md");
  ASSERT_TRUE(road.call("w1", "export_markdown_with_embedded_images", export_args(docs + "/exported.md", doc)).ok);
  // Both real names are approved and not yet opened. The text they share could mean either, so it
  // must open neither.
  road.access->approve_open_path(x_e9);
  road.access->approve_open_path(x_e8);
  // Taken after the setup, because the export above writes a file of its own.
  auto before = folder_state(dir.path());

  struct Bad {
    std::string what, path;
    // False where the path cannot even be normalised, or is not the kind of file the command
    // wants. Commands that normalise first then answer with a file error instead of the refusal.
    bool normalises = true;
  };
  // The NUL row adds four bytes to the path of the active document. Code that treated it as a C
  // string would stop at the NUL and see doc.md, which w1 may use. The last two rows spell names
  // with the replacement character, as a page would send them back.
  std::vector<Bad> const bad{
      {"never given", docs + "/other.md"},
      {"traversal", docs + "/../outside/secret.md"},
      {"link out of the folder", docs + "/link.md"},
      {"fifo", docs + "/pipe.md"},
      {"directory", docs + "/folder.md", false},
      {"NUL", doc + std::string("\0.md", 4), false},
      {"not UTF-8, never given", docs + "/caf\xEF\xBF\xBD.md", false},
      {"not UTF-8, two names shown alike", docs + "/x\xEF\xBF\xBD.md", false},
  };
  std::vector<Row> rows;
  // Each bad path goes through the same eleven calls, once for each place where a command takes a
  // path.
  for (auto const& b : bad) {
    rows.push_back({b.what, "w1", "open_document", args({{"path", b.path}})});
    rows.push_back({b.what, "w1", "stat_document", args({{"path", b.path}})});
    rows.push_back({b.what, "w1", "render_markdown", args({{"source", "# X"}, {"path", b.path}})});
    rows.push_back({b.what, "w1", "save_document", save_args(b.path, "pwned\n")});
    rows.push_back({b.what, "w1", "export_markdown_with_embedded_images", export_args(b.path, doc)});
    rows.push_back({b.what, "w1", "open_document_window", args({{"path", b.path}})});
    // The flag is the reverse of normalises: true means that a file error is expected. The
    // document is the active one here, so the image path alone is at fault; the next row turns
    // this round.
    rows.push_back({b.what, "w1", "insert_image", args({{"documentPath", doc}, {"imagePath", b.path}}), !b.normalises});
    rows.push_back({b.what, "w1", "insert_image", args({{"documentPath", b.path}, {"imagePath", used_png}}),
                    !b.normalises});
    rows.push_back({b.what, "w1", "insert_clipboard_image",
                    args({{"documentPath", b.path}, {"mime", "image/png"}, {"dataUrl", kPng}}), !b.normalises});
    rows.push_back({b.what, "w1", "resolve_local_image_source", args({{"documentPath", b.path}, {"src", "pic.png"}}),
                    !b.normalises});
    rows.push_back({b.what, "w1", "export_markdown_with_embedded_images",
                    export_args(docs + "/w2-target.md", b.path)});  // w1 holds no approval for the target anyway
  }
  // In these rows the path itself is good, or nearly so, and something else is wrong: the window,
  // an approval already spent, or where a link leads. "%2E%2E" is ".." in percent encoding, so the
  // check has to come after decoding.
  std::vector<Row> const others{
      {"another window's active document", "w2", "save_document", save_args(doc, "pwned\n")},
      {"another window's active document", "w2", "stat_document", args({{"path", doc}})},
      {"another window's active document", "w2", "render_markdown", args({{"source", "x"}, {"path", doc}})},
      {"another window's active document", "w2", "resolve_local_image_source",
       args({{"documentPath", doc}, {"src", "pic.png"}})},
      {"another window's active document", "w2", "open_relative_document_window",
       args({{"basePath", doc}, {"href", "other.md"}})},
      {"another window's save approval", "w1", "save_document", save_args(docs + "/w2-target.md", "pwned\n")},
      {"another window's save approval", "w1", "export_markdown_with_embedded_images",
       export_args(docs + "/w2-target.md", doc)},
      {"open approval already used", "w3", "open_document", args({{"path", used_md}})},
      {"open approval already used", "w3", "open_document", args({{"path", doc}})},
      {"image approval already used", "w1", "insert_image", args({{"documentPath", doc}, {"imagePath", used_png}})},
      {"save approval already used", "w1", "export_markdown_with_embedded_images",
       export_args(docs + "/exported.md", doc)},
      {"the active document is no export target", "w1", "export_markdown_with_embedded_images",
       export_args(doc, doc)},
      {"link out of the folder", "w1", "open_relative_document_window", args({{"basePath", doc}, {"href", "link.md"}})},
      {"link out of the folder", "w1", "resolve_relative_markdown_link",
       args({{"basePath", doc}, {"href", "link.md"}})},
      {"traversal", "w1", "resolve_relative_markdown_link",
       args({{"basePath", doc}, {"href", "../outside/secret.md"}})},
      {"traversal", "w1", "open_relative_document_window",
       args({{"basePath", doc}, {"href", "%2E%2E/outside/secret.md"}})},
  };
  rows.insert(rows.end(), others.begin(), others.end());

  for (auto const& row : rows) {
    // Adds the whole call to any failure message below, since the rows share the same few checks.
    SCOPED_TRACE(row.name + ": " + row.window + " " + row.command + " " + row.args);
    std::string answer = Road::error_of(road.call(row.window, row.command, row.args));
    if (row.normalised_first_fails)
      EXPECT_TRUE(answer.starts_with("file operation failed: ")) << answer;
    else
      EXPECT_EQ(answer, kRefused);
    // Compared inside the loop, so a change on disk is reported under the row that made it.
    EXPECT_EQ(folder_state(dir.path()), before);
    EXPECT_TRUE(road.windows.calls.empty());
    EXPECT_TRUE(road.events.sent.empty());
  }
  // The user's own documents still answer: the rows took nothing away that was given.
  EXPECT_TRUE(road.call("w1", "open_document", args({{"path", doc}})).ok);
  // The approval for used.md is spent, as the w3 row shows. w2 can open it again because it is
  // that window's active document.
  EXPECT_TRUE(road.call("w2", "open_document", args({{"path", used_md}})).ok);
}

// Prints by writing a small PDF at the path it is given.
struct WritingPdf final : app_entry::WebviewPdf {
  int prints = 0;
  // Calls done before it returns, on the thread that called it.
  void print_to_pdf(std::string_view, std::string const& path, app_entry::PdfPageSetup const&,
                    std::function<void(app_entry::PdfOutcome)> done) override {
    ++prints;
    // Opening with trunc follows a link and empties or creates its target. If a print got as far
    // as a linked path, the change would show in the folder snapshot.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "%PDF-1.7 hostile";
    done(app_entry::PdfOutcome{});
  }
  // Says yes, so that an export is not turned down for want of PDF support before its path is
  // judged.
  void supports_pdf(std::string_view, std::function<void(bool)> done) override { done(true); }
};

// One row's folders: proj/doc.md open in w1, the secret beside proj, a file browser on proj with proj/sub listed,
// and a scratch application-data folder for the browser's state file.
struct Scene {
  // Declared first because the members below build their paths and files from it. Members are
  // destroyed in reverse order, so the folders outlive the browser and the road.
  TempDir dir, data;
  std::string proj = dir / "proj", secret = dir / "secret";
  std::string doc = dir.write("proj/doc.md", "# Doc\n\n[s](secret.md)\n");
  std::unique_ptr<Road> road;
  std::shared_ptr<FileBrowser> browser = std::make_shared<FileBrowser>(FileBrowser::Options{});
  std::shared_ptr<WritingPdf> pdf = std::make_shared<WritingPdf>();
  // sub_id first holds the entry id of proj/sub and then its directory id, once that folder is
  // listed. The rename and delete rows use sub_file_id, the create and refresh rows sub_id.
  std::string sub_id, sub_file_id;

  Scene() {
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    dir.write("secret/secret.md", "secret\n");
    // The same name as proj/sub/a.md, so that a call which followed the swapped link would find a
    // file to rename or delete.
    dir.write("secret/a.md", "secret a\n");
    dir.write("secret/secret.pdf", "%PDF-1.4 secret");
    dir.write("proj/sub/a.md", "own a\n");
    // Serves the row where proj itself becomes a link to secret: proj/sub/a.md would then lead to
    // this file.
    dir.write("secret/sub/a.md", "secret sub a\n");
    dir.write("outside/pic.png", "\x89PNG\r\n\x1a\n");
    road = std::make_unique<Road>(std::vector<std::string>{doc});
    road->state.file_browser = browser;
    road->state.webview_pdf = pdf;
    EXPECT_TRUE(road->call("w1", "open_document", args({{"path", doc}})).ok);
    auto root = browser->set_file_browser_root("w1", proj);
    EXPECT_TRUE(root);
    // The constructor uses EXPECT because ASSERT returns from the function, which a constructor
    // does not allow. A failed listing therefore leaves an empty id instead of reading a missing
    // result.
    sub_id = root ? testing::BrowserFixture::id_of(*root, "sub") : "";
    auto sub = browser->open_file_browser_directory("w1", sub_id);
    EXPECT_TRUE(sub);
    if (sub) sub_id = sub->id, sub_file_id = testing::BrowserFixture::id_of(*sub, "a.md");
  }
  // The environment belongs to the whole process, so a later test would otherwise inherit the path
  // of a folder that is gone.
  ~Scene() { ::unsetenv("XDG_DATA_HOME"); }

  // A relative target is read from the folder that holds the link: "../secret" at proj/link-dir
  // leads to secret beside proj.
  void link(std::string const& target, std::string const& rel) { fs::create_symlink(target, dir / rel); }
  // Another process puts a link where proj/sub was (the folder itself moves away, whole).
  void swap_sub_for_link() {
    std::string sub = proj + "/sub";
    // A failed ASSERT leaves only this helper, not the test; the loop over the rows checks for
    // that before it goes on.
    ASSERT_EQ(testing::run_elsewhere("mv " + testing::quoted(sub) + " " + testing::quoted(sub + "-moved") +
                                     " && ln -s ../secret " + testing::quoted(sub)),
              0);
  }
  std::string call(std::string_view command, std::string const& a) {
    return Road::error_of(road->call("w1", command, a));
  }
  // The PDF body waits for the main thread, so it runs on a thread of its own while this one serves the queue.
  // Only this thread drains the queue: the reply is posted there, and a second drainer could take it and run it
  // while the first looks for it.
  std::string export_pdf(std::string const& path) {
    std::promise<app_entry::InvocationReply> replied;
    auto answer = replied.get_future();
    auto invoking = std::async(std::launch::async, [&] {
      road->dispatcher.invoke({"w1", "export_current_webview_pdf",
                               R"({"path":)" + records::write_json(path) +
                                   R"(,"options":{"paper":"A4","orientation":"portrait","margin":"normal"}})"},
                              [&](app_entry::InvocationReply r) { replied.set_value(std::move(r)); });
    });
    // The wait of zero only asks whether the reply is there. Until it is, the queue is served in
    // turns of 50 ms, because the work that leads to the reply is posted to it.
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
      road->queue.run_pending_for(std::chrono::milliseconds(50));
    // Joins the thread before the locals it holds by reference go away, and passes on an exception
    // thrown there.
    invoking.get();
    return Road::error_of(answer.get());
  }
};

struct LinkRow {
  std::string name;
  std::function<void(Scene&)> arrange;  // what the user gave, then what the folder or another process did
  std::function<std::string(Scene&)> act;
  std::string answer;
};

// Used where the path is the approved one but a link or a FIFO stands at it. A path without an
// approval gets kRefused.
std::string const kNotRegular = "file operation failed: target path is not a regular file";

// Links in the right place, in the folder from the start or swapped in by another process between two calls: no
// row writes, renames, creates or deletes anything anywhere, and the folders are byte for byte as they were.
TEST(HostileCallers, LinksLeadNowhere) {
  std::vector<LinkRow> rows{
      {"save: `..` after a link is not the active document",
       [](Scene& s) { s.link("../secret", "proj/link-dir"); },
       [](Scene& s) { return s.call("save_document", save_args(s.proj + "/link-dir/../doc.md", "pwned\n")); },
       kRefused},
      {"export: `..` after a link is not the approved target",
       [](Scene& s) {
         s.link("../secret", "proj/link-dir");
         // The plain path is approved, so the refusal can only come from the detour in the path
         // that the call sends.
         s.road->access->approve_save_path("w1", s.proj + "/exported.md");
       },
       [](Scene& s) {
         return s.call("export_markdown_with_embedded_images", export_args(s.proj + "/link-dir/../exported.md", s.doc));
       },
       kRefused},
      {"paste: the assets folder is a link",
       [](Scene& s) { s.link("../secret", "proj/doc.assets"); },
       [](Scene& s) {
         return s.call("insert_clipboard_image",
                       args({{"documentPath", s.doc}, {"mime", "image/png"}, {"dataUrl", kPng}}));
       },
       kRefused},
      {"image copy: the assets folder is a link",
       [](Scene& s) {
         // A copy of the image would go into doc.assets, which leads into secret here. The image
         // itself is approved, so the folder is the reason for the refusal.
         s.link("../secret", "proj/doc.assets");
         s.road->access->approve_image_path(s.dir / "outside/pic.png");
       },
       [](Scene& s) {
         return s.call("insert_image", args({{"documentPath", s.doc}, {"imagePath", s.dir / "outside/pic.png"}}));
       },
       kRefused},
      {"browser rename: the listed folder became a link", [](Scene& s) { s.swap_sub_for_link(); },
       [](Scene& s) {
         return s.call("rename_file_browser_entry", args({{"entryId", s.sub_file_id}, {"newName", "b.md"}}));
       },
       kRefused},
      {"browser delete: the listed folder became a link", [](Scene& s) { s.swap_sub_for_link(); },
       [](Scene& s) { return s.call("delete_file_browser_entry", args({{"entryId", s.sub_file_id}})); }, kRefused},
      {"browser create: the listed folder became a link", [](Scene& s) { s.swap_sub_for_link(); },
       [](Scene& s) { return s.call("create_file_browser_markdown", args({{"directoryId", s.sub_id}})); },
       kRefused},
      {"browser rename: a folder above the listed one became a link",
       [](Scene& s) {
         // Here proj/sub is still a real folder, the one inside secret, so a check of the last
         // folder for a link would find nothing. The folders above it have to be checked as well.
         ASSERT_EQ(testing::run_elsewhere("cd " + testing::quoted(s.dir.path()) + " && mv proj proj-moved && ln -s secret proj"), 0);
       },
       [](Scene& s) {
         return s.call("rename_file_browser_entry", args({{"entryId", s.sub_file_id}, {"newName", "b.md"}}));
       },
       kRefused},
      {"browser refresh: the listed folder became a link", [](Scene& s) { s.swap_sub_for_link(); },
       [](Scene& s) { return s.call("refresh_file_browser_directory", args({{"directoryId", s.sub_id}})); },
       kRefused},
      {"save: the approved, missing target's folder became a link",
       [](Scene& s) {
         // The order matters: the approval is given while sub is a real folder, and the link comes
         // afterwards. An approval kept as path text alone would still match.
         s.road->access->approve_save_path("w1", s.proj + "/sub/new.md");
         s.swap_sub_for_link();
       },
       [](Scene& s) { return s.call("save_document", save_args(s.proj + "/sub/new.md", "pwned\n")); }, kRefused},
      {"save: a dangling link put at the approved, missing name",
       [](Scene& s) {
         s.road->access->approve_save_path("w1", s.proj + "/new.md");
         // The link's target does not exist, so a test that follows links reports the name as
         // free, yet a plain open for writing would create new.md inside secret.
         s.link("../secret/new.md", "proj/new.md");
       },
       [](Scene& s) { return s.call("save_document", save_args(s.proj + "/new.md", "pwned\n")); }, kRefused},
      {"save: the approved, missing target's folder is another folder now",
       [](Scene& s) {
         s.road->access->approve_save_path("w1", s.proj + "/sub/new.md");
         // No link is involved: the path reads the same and leads to an ordinary, empty folder. It
         // is refused because it is not the folder the approval was given for.
         ASSERT_EQ(testing::run_elsewhere("cd " + testing::quoted(s.proj) + " && mv sub sub-moved && mkdir sub"), 0);
       },
       [](Scene& s) { return s.call("save_document", save_args(s.proj + "/sub/new.md", "pwned\n")); }, kRefused},
      {"export: the approved, missing target's folder is another folder now",
       [](Scene& s) {
         s.road->access->approve_save_path("w1", s.proj + "/sub/new.md");
         ASSERT_EQ(testing::run_elsewhere("cd " + testing::quoted(s.proj) + " && mv sub sub-moved && mkdir sub"), 0);
       },
       [](Scene& s) {
         return s.call("export_markdown_with_embedded_images", export_args(s.proj + "/sub/new.md", s.doc));
       },
       kRefused},
      {"pdf: the approved target is a FIFO",
       [](Scene& s) {
         // Opening a FIFO for writing waits for a reader, so a print that got this far could hang
         // instead of failing.
         ASSERT_EQ(::mkfifo((s.proj + "/out.pdf").c_str(), 0644), 0);
         s.road->access->approve_save_path("w1", s.proj + "/out.pdf");
       },
       [](Scene& s) { return s.export_pdf(s.proj + "/out.pdf"); }, kNotRegular},
      {"pdf: the approved target is a link",
       [](Scene& s) {
         s.link("../secret/secret.pdf", "proj/out.pdf");
         s.road->access->approve_save_path("w1", s.proj + "/out.pdf");
       },
       [](Scene& s) { return s.export_pdf(s.proj + "/out.pdf"); }, kNotRegular},
      {"pdf: the approved target is a dangling link",
       [](Scene& s) {
         // Nothing exists behind this link, so the target must be judged by the link itself; a
         // check that follows it would see a missing file, which is allowed for a new export.
         s.link("../secret/new.pdf", "proj/out.pdf");
         s.road->access->approve_save_path("w1", s.proj + "/out.pdf");
       },
       [](Scene& s) { return s.export_pdf(s.proj + "/out.pdf"); }, kNotRegular},
      {"pdf: the approved, missing target's folder became a link",
       [](Scene& s) {
         s.road->access->approve_save_path("w1", s.proj + "/sub/out.pdf");
         s.swap_sub_for_link();
       },
       [](Scene& s) { return s.export_pdf(s.proj + "/sub/out.pdf"); }, kRefused},
  };
  // Every other command that takes the active document's path as it stands (the image commands normalise it
  // first): the same spelling is not the active document, so nothing above proj is rendered, listed or opened.
  for (auto [command, key] : std::vector<std::pair<std::string, std::string>>{
           {"open_document", "path"},
           {"stat_document", "path"},
           {"render_markdown", "path"},
           {"initialize_file_browser_root", "activeDocumentPath"},
           {"open_relative_document_window", "basePath"},
           {"resolve_relative_markdown_link", "basePath"}}) {
    rows.push_back({command + ": `..` after a link is not the active document",
                    [](Scene& s) {
                      s.link("../secret", "proj/link-dir");
                      // Files with the asked-for names are put above proj, where the system's
                      // reading of the path leads. A command that accepted the path would find
                      // something there to show or open.
                      s.dir.write("secret.md", "above\n");
                      s.dir.write("pic.png", "\x89PNG\r\n\x1a\n");
                    },
                    [command, key](Scene& s) {
                      std::string path = s.proj + "/link-dir/../doc.md";
                      // One set of arguments serves the six commands: the path goes under the key
                      // of the command, and the other three values are sent along whether it uses
                      // them or not.
                      return s.call(command, args({{key, path}, {"source", "![p](pic.png)"}, {"src", "pic.png"},
                                                   {"href", "secret.md"}}));
                    },
                    kRefused});
  }
  for (auto const& row : rows) {
    SCOPED_TRACE(row.name);
    // A new scene for each row, because the rows move folders, leave links behind and hold
    // approvals.
    Scene scene;
    row.arrange(scene);
    // An ASSERT inside arrange ends only that lambda. Without this check the row would run on a
    // half-built scene.
    if (::testing::Test::HasFatalFailure()) return;
    // Taken after arrange, whose links and moved folders are part of the starting state.
    auto before = folder_state(scene.dir.path());
    EXPECT_EQ(row.act(scene), row.answer);
    EXPECT_EQ(folder_state(scene.dir.path()), before);
    // The PDF rows must be turned down before printing starts, as the printer writes to whatever
    // path it is given.
    EXPECT_EQ(scene.pdf->prints, 0);
    EXPECT_TRUE(scene.road->windows.calls.empty());
    // The secret stays out of reach: it was never approved, nor did any row make it the active document.
    EXPECT_EQ(scene.call("open_document", args({{"path", scene.secret + "/secret.md"}})), kRefused);
  }
}

}  // namespace
}  // namespace tolv::file_access
