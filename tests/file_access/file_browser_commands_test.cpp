// The file-browser commands through the real dispatcher and approvals: what the user opens, creates or renames
// from the browser becomes openable, and nothing else does.
#include <gtest/gtest.h>

#include "file_access/browser_fixture.hpp"
#include "file_access/file_browser_commands.hpp"
#include "file_access/folder_chooser.hpp"
#include "file_access/road.hpp"
#include "support/path_keys.hpp"

namespace tolv::file_access {
namespace {

using testing::args;
using testing::kRefused;
using testing::Road;
namespace fs = std::filesystem;

// Reports a failed call with its text and hands back null, so a test goes on to its comparisons
// instead of stopping at a parse error.
nlohmann::json answer(app_entry::InvocationReply const& r) {
  EXPECT_TRUE(r.ok) << r.json;
  return r.ok ? nlohmann::json::parse(r.json) : nlohmann::json();
}

// Joins the browser from the fixture to a Road, so the commands and the direct calls on browser
// work on the same sessions.
struct Commands : testing::BrowserFixture {
  Road road;
  void SetUp() override {
    // The base has to be set up first, because browser is inherited from it and the next line
    // copies the pointer into the state.
    BrowserFixture::SetUp();
    road.state.file_browser = browser;
  }
  std::string error(std::string_view window, std::string_view command, std::string const& a) {
    return Road::error_of(road.call(window, command, a));
  }
  // The commands take entry ids and not paths, so the tests look an id up in a listing by the name
  // the user would see.
  static std::string id_in(nlohmann::json const& listing, std::string const& name) {
    for (auto const& e : listing["entries"])
      if (e["name"] == name) return e["id"];
    return "";
  }
};

TEST_F(Commands, InitializeAcceptsOnlyTheWindowsActiveDocumentAndStartsInItsFolder) {
  std::string doc = root.write("docs/a.md", "# A\n");
  road.access->approve_open_path(doc);
  // The path is approved for opening but not yet opened, and the browser accepts nothing less than
  // an active document.
  EXPECT_EQ(error("w1", "initialize_file_browser_root", args({{"activeDocumentPath", doc}})), kRefused);
  ASSERT_TRUE(road.call("w1", "open_document", args({{"path", doc}})).ok);
  EXPECT_EQ(error("w2", "initialize_file_browser_root", args({{"activeDocumentPath", doc}})), kRefused);
  auto listing = answer(road.call("w1", "initialize_file_browser_root", args({{"activeDocumentPath", doc}})));
  EXPECT_EQ(listing["path"], root / "docs");
  // Without a document: the remembered folder.
  EXPECT_EQ(answer(road.call("w2", "initialize_file_browser_root", "{}"))["path"], root / "docs");
}

TEST_F(Commands, OpenedCreatedAndRenamedMarkdownBecomeOpenableListedOnesDoNot) {
  std::string listed = root.write("listed.md", "# L\n");
  std::string picked = root.write("picked.md", "# P\n");
  mkdir("folder");
  auto listing = answer(road.call("w1", "initialize_file_browser_root", "{}"));  // Documents, empty
  listing = answer(road.call("w1", "go_file_browser_parent", "{}"));
  // Sets the root directly to the test's own folder, so the next listing holds the entries created
  // above.
  ASSERT_TRUE(browser->set_file_browser_root("w1", root.path()));
  listing = answer(road.call("w1", "refresh_file_browser_directory",
                             args({{"directoryId", file_browser_directory_id(root.path())}})));
  // A file that merely appears in a listing gains no approval: the user has to act on it first.
  EXPECT_EQ(error("w1", "open_document", args({{"path", listed}})), kRefused);

  auto opened = road.call("w1", "open_file_browser_document", args({{"entryId", id_in(listing, "picked.md")}}));
  EXPECT_EQ(answer(opened), picked);
  // Opening from the browser approves the path for any window, as a pick does, so w2 may take it
  // up.
  EXPECT_EQ(answer(road.call("w2", "open_document", args({{"path", picked}})))["source"], "# P\n");

  auto created = answer(road.call("w1", "create_file_browser_markdown", args({{"directoryId", listing["id"].get<std::string>()}})));
  EXPECT_EQ(created["entry"]["path"], root / "Untitled.md");
  EXPECT_TRUE(road.call("w1", "open_document", args({{"path", root / "Untitled.md"}})).ok);

  // The id comes from the listing taken before Untitled.md was created, and it is still good for
  // an entry that has not changed since.
  auto renamed = answer(road.call("w1", "rename_file_browser_entry",
                                  args({{"entryId", id_in(listing, "listed.md")}, {"newName", "kept.md"}})));
  EXPECT_EQ(renamed["new_path"], root / "kept.md");
  EXPECT_EQ(renamed["kind"], "markdown");
  EXPECT_TRUE(road.call("w1", "open_document", args({{"path", root / "kept.md"}})).ok);

  answer(road.call("w1", "rename_file_browser_entry",
                   args({{"entryId", id_in(listing, "folder")}, {"newName", "other.md"}})));
  // The folder's new name ends in .md, but approval goes by the kind of the entry, and a folder is
  // not a document.
  EXPECT_EQ(error("w1", "open_document", args({{"path", root / "other.md"}})), kRefused);

  auto deleted = answer(road.call("w1", "delete_file_browser_entry", args({{"entryId", id_in(listing, "picked.md")}})));
  EXPECT_EQ(deleted["deleted_path"], picked);
  EXPECT_FALSE(fs::exists(picked));
  // This is the directory's own id, passed where the id of an entry is expected, so it is refused.
  EXPECT_EQ(error("w1", "list_file_browser_directory", args({{"entryId", listing["id"].get<std::string>()}})), kRefused);
}

TEST_F(Commands, ANameThatIsNotUtf8OpensThroughItsText) {
  std::string latin = root.write("caf\xE9.md", "# C\n");
  ASSERT_TRUE(browser->set_file_browser_root("w1", root.path()));
  auto listing = answer(road.call("w1", "refresh_file_browser_directory",
                                  args({{"directoryId", file_browser_directory_id(root.path())}})));
  std::string shown = answer(road.call("w1", "open_file_browser_document", args({{"entryId", id_in(listing, "")}})));
  // The answer carries U+FFFD for the byte E9. That text must still lead to the real file when the
  // page sends it back.
  EXPECT_EQ(shown, root / "caf\xEF\xBF\xBD.md");
  EXPECT_EQ(answer(road.call("w1", "open_document", args({{"path", shown}})))["source"], "# C\n");
}

// Covers the three ends of a folder dialog: a path, nullopt for a cancel, and an error text. The
// same outcome is returned on every call, so w1 and w9 below can share one chooser.
struct ScriptedChooser final : FolderChooser {
  Expected<std::optional<std::string>, std::string> outcome;
  explicit ScriptedChooser(Expected<std::optional<std::string>, std::string> o) : outcome(std::move(o)) {}
  Expected<std::optional<std::string>, std::string> choose_folder() override { return outcome; }
};

TEST_F(Commands, PickingAFolderSetsTheRootUnlessCancelledOrFailed) {
  // No chooser has been set yet, which makes this the case of a build without folder dialogs.
  EXPECT_EQ(error("w1", "pick_file_browser_folder", "{}"),
            "command `pick_file_browser_folder` is not available in this build");
  std::string chosen = mkdir("chosen");
  // Marks w1 as open. A chosen folder is kept for an open window alone, which is why w9 below ends
  // with nothing.
  road.windows.open.insert("w1");
  using Outcome = Expected<std::optional<std::string>, std::string>;
  browser->set_folder_chooser(std::make_shared<ScriptedChooser>(Outcome(std::nullopt)));
  auto cancelled = road.call("w1", "pick_file_browser_folder", "{}");
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.json, "null");
  EXPECT_FALSE(browser->has_session("w1"));
  // A cancel must leave no trace, neither a session nor a remembered folder on disk.
  EXPECT_FALSE(fs::exists(state_file));

  browser->set_folder_chooser(std::make_shared<ScriptedChooser>(Outcome(unexpected(std::string("Folder dialog closed before returning a path.")))));
  EXPECT_EQ(error("w1", "pick_file_browser_folder", "{}"), "Folder dialog closed before returning a path.");

  browser->set_folder_chooser(std::make_shared<ScriptedChooser>(Outcome(std::optional<std::string>(chosen + "/./"))));
  // The chosen path ended in "/./" and comes back normalised, so the session and the watcher use
  // one spelling.
  EXPECT_EQ(answer(road.call("w1", "pick_file_browser_folder", "{}"))["path"], chosen);
  EXPECT_TRUE(browser->has_session("w1"));
  EXPECT_EQ(browser->watchers().watched("w1"), (std::vector<std::string>{chosen}));
  // A window that closed while its dialog was open keeps neither session nor watcher.
  auto late = road.call("w9", "pick_file_browser_folder", "{}");
  // The chooser still returns the folder for w9, and the late reply counts as a success, but
  // nothing is stored for a window that is not open.
  EXPECT_TRUE(late.ok);
  EXPECT_FALSE(browser->has_session("w9"));
  EXPECT_TRUE(browser->watchers().watched("w9").empty());
}

}  // namespace
}  // namespace tolv::file_access
