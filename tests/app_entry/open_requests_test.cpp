/*
 * Follows document paths from raw launch arguments or dropped files to an approved, opened
 * document. The first tests cover reading arguments into paths, the next ones the request queue
 * with its ids and its link to the startup list, both directly and through the commands. The
 * second-launch test then combines them with the fakes, where the outcome depends on whether
 * "main" exists and whether its front end has started. The last test covers dropped files and the
 * clean-up after a destroyed window.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app_entry/harness.hpp"
#include "app_entry/window_events.hpp"

namespace tolv::app_entry {
namespace {

namespace fs = std::filesystem;
using testing::err;
using testing::FakeEvents;
using testing::FakeNativeAccess;
using testing::FakeWindows;
using testing::Harness;
using testing::ok;

// A fresh folder per test, deleted with its contents when the test ends, even after a failed
// assertion.
struct TempFolder {
  fs::path root;
  TempFolder() {
    // mkdtemp replaces the six X in place, so it needs a writable string.
    std::string tmpl = (fs::temp_directory_path() / "tolv-open-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    // Resolves symlinks in the temporary path, since the tests compare whole path strings with
    // resolved ones.
    root = fs::canonical(root);
  }
  ~TempFolder() { fs::remove_all(root); }
  std::string file(std::string const& name) {
    fs::path p = root / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "# x\n";
    return p.string();
  }
};

TEST(DocumentPathCandidates, QuotesUrlsAndTheWorkingDirectory) {
  using V = std::vector<std::string>;
  // The working directory matters for relative arguments alone; without one they stay relative.
  EXPECT_EQ(document_path_candidates("a.md", std::string("/w")), V{"/w/a.md"});
  EXPECT_EQ(document_path_candidates("a.md", std::nullopt), V{"a.md"});
  EXPECT_EQ(document_path_candidates("/x/a.md", std::string("/w")), V{"/x/a.md"});
  // Quotes are legal in file names, so the literal reading comes first and the unquoted one
  // second.
  EXPECT_EQ(document_path_candidates("\"a.md\"", std::string("/w/")), (V{"/w/\"a.md\"", "/w/a.md"}));
  EXPECT_EQ(document_path_candidates("file:///x/a%20b.md", std::nullopt), (V{"file:///x/a%20b.md", "/x/a b.md"}));
  // Each step adds a candidate: as given, without quotes, then as a URL. The scheme matches in any
  // case, "localhost" counts as this machine, and the fragment is cut off.
  EXPECT_EQ(document_path_candidates("\"FILE://localhost/x/a.md#h\"", std::nullopt),
            (V{"\"FILE://localhost/x/a.md#h\"", "FILE://localhost/x/a.md#h", "/x/a.md"}));
  // Another host has no local path, so only the literal text remains.
  EXPECT_EQ(document_path_candidates("file://server/x/a.md", std::nullopt), V{"file://server/x/a.md"});
  EXPECT_EQ(document_path_candidates("\xff.md", std::nullopt), V{"\xff.md"});  // no quote or URL forms
}

TEST(CollectDocumentPaths, KeepsExistingMarkdownFilesOnceEach) {
  TempFolder t;
  std::string a = t.file("a.md"), spaced = t.file("a b.MARKDOWN");
  t.file("notes.txt");
  fs::create_directories(t.root / "folder.md");
  auto cwd = std::optional<std::string>(t.root.string());
  // Several spellings of a.md collapse into one entry, as do the %20 URL and the plain spaced
  // path. The others drop out: a wrong extension, a folder despite its .md name, and a missing
  // file.
  auto got = collect_document_paths(
      {"/usr/bin/tolv", "a.md", "\"" + a + "\"", "sub/../a.md", "file://" + t.root.string() + "/a%20b.MARKDOWN",
       "notes.txt", "folder.md", "missing.md", spaced},
      cwd);
  EXPECT_EQ(got, (std::vector<std::string>{a, spaced}));
  EXPECT_EQ(collect_dropped_document_paths({a, a, "\"" + a + "\"", t.root.string() + "/notes.txt"}),
            std::vector<std::string>{a});
}

TEST(OpenRequests, StartupRequestIsRemovedForGoodByEitherWay) {
  {
    OpenRequests r({"/d/a.md", "/d/b.md"});
    auto pending = r.take_open_document_requests("main");
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id, 1u);
    EXPECT_TRUE(r.front_end_ready());
    EXPECT_EQ(r.take_open_document_requests("main").size(), 1u);  // not emptied by taking
    // Any window may ask. Reading the startup list empties it and also removes the pending request
    // 1 made from it.
    EXPECT_EQ(r.startup_paths("id_doc"), (std::vector<std::string>{"/d/a.md", "/d/b.md"}));
    EXPECT_TRUE(r.startup_paths("main").empty());
    EXPECT_TRUE(r.take_open_document_requests("main").empty());
    // The startup request used id 1, and removing it does not free the number.
    EXPECT_EQ(r.queue({"/d/c.md"}).id, 2u);
  }
  {
    OpenRequests r({"/d/a.md"});
    r.discard_open_document_request("id_doc", 1);  // only "main" acknowledges
    r.discard_open_document_request("main", 7);    // unknown id: nothing, the startup list included
    EXPECT_EQ(r.take_open_document_requests("main").size(), 1u);
    r.discard_open_document_request("main", 1);
    EXPECT_TRUE(r.take_open_document_requests("main").empty());
    // Discarding request 1 cleared the startup list as well, so the paths cannot be opened a
    // second time that way.
    EXPECT_TRUE(r.startup_paths("main").empty());
  }
  {
    OpenRequests r({});
    EXPECT_TRUE(r.take_open_document_requests("id_doc").empty());
    EXPECT_FALSE(r.front_end_ready());  // a document window does not mark it
    r.startup_paths("settings");
    EXPECT_FALSE(r.front_end_ready());
    EXPECT_EQ(r.queue({"/x.md"}).id, 1u);  // no startup request: the first second-launch request gets 1
  }
}

TEST(OpenRequests, ThroughTheCommands) {
  CommandBodies bodies;
  Harness h(bodies, {"/d/a.md"});
  EXPECT_EQ(h.call("take_open_document_requests", "{}", "id_doc"), ok("[]"));
  EXPECT_EQ(h.call("take_open_document_requests"), ok(R"([{"id":1,"paths":["/d/a.md"]}])"));
  // The argument is refused while being read as an unsigned number, whereas 0 below is a valid
  // number that matches no request and answers null.
  EXPECT_EQ(
      h.call("discard_open_document_request", R"({"id":-1})"),
      err(records::argument_error("discard_open_document_request", "id", "invalid value: integer `-1`, expected u64")));
  EXPECT_EQ(h.call("discard_open_document_request", R"({"id":0})"), ok("null"));
  EXPECT_EQ(h.call("take_open_document_requests"), ok(R"([{"id":1,"paths":["/d/a.md"]}])"));
  EXPECT_EQ(h.call("discard_open_document_request", R"({"id":1})"), ok("null"));
  EXPECT_EQ(h.call("startup_paths"), ok("[]"));
  EXPECT_EQ(h.call("take_open_document_requests"), ok("[]"));
}

TEST(SecondLaunch, BeforeAndAfterTheFrontEndIsReady) {
  TempFolder t;
  std::string a = t.file("a.md"), b = t.file("b.md");
  FakeNativeAccess access;
  FakeWindows windows;
  FakeEvents events;
  OpenRequests r({});
  auto launch = [&](std::vector<std::string> args, std::optional<std::string> cwd) {
    handle_open_request(r, access, windows, events, args, cwd);
  };

  // Nothing usable: nothing approved, raised or emitted.
  launch({"/usr/bin/tolv", t.root.string(), "notes.txt"}, t.root.string());
  EXPECT_TRUE(access.open_approved.empty());
  EXPECT_TRUE(windows.calls.empty());

  // "main" not built and its front end not started: queued silently.
  launch({"/usr/bin/tolv", "a.md", "\"a.md\""}, t.root.string());
  // The plain and the quoted argument name the same file and lead to one approval.
  EXPECT_EQ(access.open_approved, std::set<std::string>{a});
  EXPECT_TRUE(windows.calls.empty());
  EXPECT_TRUE(events.sent.empty());

  // An empty working directory means none: the relative argument stays relative and resolves nowhere.
  launch({"b.md"}, std::string());
  EXPECT_EQ(access.open_approved.size(), 1u);

  // "main" open: queued with the next id, raised, told.
  windows.open.insert("main");
  launch({b}, std::nullopt);
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"unminimize main", "focus main"}));
  ASSERT_EQ(events.sent.size(), 1u);
  EXPECT_EQ(events.sent[0],
            (FakeEvents::Sent{"main", "document_open_requested", R"({"id":2,"paths":[")" + b + R"("]})"}));
  auto pending = r.take_open_document_requests("main");  // the front end is ready from here on
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].paths, std::vector<std::string>{a});
  EXPECT_EQ(pending[1].id, 2u);

  // "main" closed after its front end had started: one document window per path, nothing queued.
  windows.open.clear();
  windows.calls.clear();
  launch({a, b}, std::nullopt);
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"document " + a, "document " + b}));
  EXPECT_EQ(r.take_open_document_requests("main").size(), 2u);
  // The two queued launches hold ids 1 and 2, so 3 shows that the last launch queued nothing.
  EXPECT_EQ(r.queue({}).id, 3u);  // the id counter did not move
  EXPECT_EQ(events.sent.size(), 1u);
}

TEST(OpenRequests, IdsStayUniqueAcrossThreads) {
  OpenRequests r({});
  std::vector<std::thread> threads;
  std::mutex m;
  std::set<uint64_t> ids;
  // 8 threads with 500 requests each make 4000. A repeated id would shrink the set, and a lost
  // request would shrink the list taken at the end.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 500; ++j) {
        // Called outside the test's lock, so the threads really compete inside queue; the lock
        // protects just the set.
        auto id = r.queue({"/x.md"}).id;
        std::lock_guard hold(m);
        ids.insert(id);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(ids.size(), 4000u);
  EXPECT_EQ(r.take_open_document_requests("main").size(), 4000u);
}

}  // namespace
}  // namespace tolv::app_entry

namespace tolv::app_entry {
namespace {

// Records the labels it is told to release, in order.
struct FakeFileBrowser final : FileBrowserState {
  std::vector<std::string> released;
  void release_file_browser_window(std::string_view label) override { released.emplace_back(label); }
};

TEST(WindowEvents, DropsApproveByKindAndDestroyReleasesTheFileBrowser) {
  TempFolder t;
  std::string a = t.file("a.md"), report = t.file("Report.PDF"), notes = t.file("notes.txt");
  fs::create_directories(t.root / "folder.md");
  auto access = std::make_shared<testing::FakeNativeAccess>();
  auto browser = std::make_shared<FakeFileBrowser>();
  AppState state({}, browser, access);
  // Markdown goes to the open approvals and the PDF to the import approvals, its upper-case
  // extension included. The text file, the folder named like a document and the missing file get
  // neither.
  on_files_dropped(state, {a, report, notes, (t.root / "folder.md").string(), t.root.string() + "/gone.md", a});
  EXPECT_EQ(access->open_approved, std::set<std::string>{a});
  EXPECT_EQ(access->import_approved, std::set<std::string>{report});
  on_window_destroyed(state, "id_x");
  EXPECT_EQ(browser->released, std::vector<std::string>{"id_x"});
}

}  // namespace
}  // namespace tolv::app_entry
