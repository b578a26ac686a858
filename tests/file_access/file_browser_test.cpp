// The file browser on real temporary folders: what a listing shows, the first root, the remembered folder, and
// the create, rename and delete rules, each within the calling window's own listings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "file_access/browser_fixture.hpp"
#include "records/record_json.hpp"
#include "support/path_keys.hpp"
#include "support/sha256.hpp"

namespace tolv::file_access {
namespace {

using records::FileBrowserEntryKind;
using testing::BrowserFixture;
using tolv::testing::read_file;
namespace fs = std::filesystem;

// Several different rules answer with this one text: an unknown or stale id, another window's id,
// a name with a separator. A row that expects it therefore shows that the call was refused, not
// which rule refused it.
std::string const kRefused = "linked document must stay inside the current document folder";

// Turns a result into one string, so a success can sit in the same comparison as an error message.
// An unexpected success prints as "<ok>" in the failure text, and error() is not touched on a
// result that holds a value.
template <class T>
std::string error_of(AppResult<T> const& r) {
  return r ? "<ok>" : r.error().message();
}

using FileBrowserTest = BrowserFixture;

TEST_F(FileBrowserTest, ListingShowsFoldersThenMarkdownFilesAndSkipsHiddenLinkedAndSpecialEntries) {
  mkdir(".git");
  mkdir("A");
  // b.txt drops out for its suffix, while Readme.MD stays, so the suffix is matched without regard
  // to case. The line feed inside a name must come through unchanged.
  for (auto name : {"b.txt", "Readme.MD", "notes.md", "z.markdown", "h.md", "new\nline.md"}) root.write(name, "x");
  // The .hidden file holds one name per line. It takes h.md out of the listing although that file
  // exists and is Markdown; not-there.md matches no file and must do no harm.
  root.write(".hidden", "h.md\nnot-there.md\n");
  root.write("\xff.md", "x");                   // not UTF-8
  // 252 letters and the three bytes of ".md" make 255 bytes, the limit Linux file systems commonly
  // set on one name.
  root.write(std::string(252, 'n') + ".md", "x");  // the longest name a folder holds
  // None of the three links is listed, even where the target is a listed file or folder. The last
  // one points at itself, so following it fails with a loop error, and that must not fail the
  // whole listing.
  fs::create_symlink(root / "notes.md", root / "link.md");
  fs::create_symlink(root / "A", root / "linked folder");
  fs::create_symlink(root / "loop.md", root / "loop.md");
  // The name has the right suffix but the entry is a FIFO. Its kind has to be checked without
  // opening it, because a plain open for reading would wait for a writer.
  ASSERT_EQ(::mkfifo((root / "pipe.md").c_str(), 0600), 0);

  auto listing = browser->set_file_browser_root("w1", root.path());
  ASSERT_TRUE(listing) << listing.error().message();
  // The folder leads. The name that is not UTF-8 is shown as empty text and sorts first among the
  // files. The rest follow their lower-case bytes: "new" comes before "nnn", "nnn" before "notes",
  // and Readme.MD counts as "readme.md".
  EXPECT_EQ(names(*listing), (std::vector<std::string>{"A", "", "new\nline.md", std::string(252, 'n') + ".md",
                                                       "notes.md", "Readme.MD", "z.markdown"}));
  // The id is a hash of a prefix and the full path, so it can be worked out again from the path
  // alone. A folder has two ids: this directory id once it is listed itself, and an entry id with
  // another prefix inside its parent's listing.
  EXPECT_EQ(listing->id, short_hash("file-browser-directory:" + root.path()));
  EXPECT_EQ(listing->path, root.path());
  EXPECT_EQ(listing->name, fs::path(root.path()).filename().string());
  EXPECT_TRUE(listing->parent_available);
  auto const& a = listing->entries[0];
  EXPECT_EQ(a.kind, FileBrowserEntryKind::Directory);
  EXPECT_EQ(a.path, root / "A");
  EXPECT_EQ(a.id, short_hash("file-browser-entry:" + root / "A"));
  // The path carries the replacement character in place of the byte FF, so this text does not
  // spell the name on disk. A call must get back to the real file through the listing, not by
  // opening this path.
  EXPECT_EQ(listing->entries[1].path, root / "\xEF\xBF\xBD.md");  // the page's text of the bytes
  EXPECT_EQ(listing->entries[1].kind, FileBrowserEntryKind::Markdown);
}

TEST(FileBrowserOrder, FoldersFirstThenFullLowerCaseBytesWithTiesInFolderOrder) {
  // Id and path stay blank, so the order tested below can come from the name and the kind alone.
  auto entry = [](std::string name, FileBrowserEntryKind kind) {
    return ListedEntry{{"", std::move(name), "", kind}, ""};
  };
  // Lower-casing works on whole characters and may change the length: the two bytes C4 B0 become
  // three, "i" and CC 87. A mapping of ASCII letters only would fail the second and third rows.
  struct Case {
    std::string key_of, key;
  } keys[] = {{"Readme.MD", "readme.md"}, {"\xC4\xB0x.md", "i\xCC\x87x.md"} /* İ: full mapping */,
              {"\xC3\x84.md", "\xC3\xA4.md"}, {"", ""}};
  for (auto const& c : keys) EXPECT_EQ(file_browser_sort_key(c.key_of), c.key) << c.key_of;

  // b.md stands before B.md here on purpose. Both have the key "b.md", so their order in the
  // result shows whether ties keep the order of the input.
  std::vector<ListedEntry> list = {entry("b.md", FileBrowserEntryKind::Markdown),
                                   entry("Zed", FileBrowserEntryKind::Directory),
                                   entry("B.md", FileBrowserEntryKind::Markdown),
                                   entry("a.md", FileBrowserEntryKind::Markdown),
                                   entry("ab.md", FileBrowserEntryKind::Markdown),
                                   entry("a", FileBrowserEntryKind::Directory),
                                   entry("\xC3\xA9.md", FileBrowserEntryKind::Markdown),
                                   entry("", FileBrowserEntryKind::Markdown)};
  // The sort must be stable, since the comparison calls b.md and B.md equal; std::sort could
  // return those two in either order.
  std::stable_sort(list.begin(), list.end(), file_browser_entry_order);
  std::vector<std::string> order;
  for (auto const& e : list) order.push_back(e.record.name);
  // Keys compare byte by byte: in "a.md" and "ab.md" the dot (2E) is below "b" (62), so a.md is
  // first. The accented name starts with C3, above the ASCII letters, and comes last.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "Zed", "", "a.md", "ab.md", "b.md", "B.md", "\xC3\xA9.md"}));
}

// The choices are tried in order: the folder of the given document, the remembered folder, the
// documents folder. A state file that is missing, does not parse or names a vanished folder falls
// through to the next choice. Bytes that are not UTF-8, or a path that names a file, come back as
// an error instead.
TEST_F(FileBrowserTest, FirstRootIsTheDocumentsFolderThenTheRememberedOneAndBadStateFilesAreHandled) {
  std::string docs = documents.path();
  std::string kept = mkdir("kept");
  std::string file = root.write("file.md", "x");
  std::string doc_folder = mkdir("with doc");
  std::string doc = root.write("with doc/d.md", "x");
  struct Case {
    std::string name;
    std::optional<std::string> state;  // the file's bytes; none: no file
    std::optional<std::string> document;
    std::string expected;  // the root, or the error
  } cases[] = {
      {"no file", std::nullopt, std::nullopt, docs},
      {"invalid JSON", "{", std::nullopt, docs},
      {"null folder", R"({"last_folder":null})", std::nullopt, docs},
      {"no folder", "{}", std::nullopt, docs},
      {"vanished folder", R"({"last_folder":"/no/such/folder"})", std::nullopt, docs},
      {"remembered", "{\"last_folder\":\"" + kept + "\"}", std::nullopt, kept},
      {"not UTF-8", "{\"last_folder\":\"\xff\"}", std::nullopt, "file operation failed: stream did not contain valid UTF-8"},
      {"names a file", "{\"last_folder\":\"" + file + "\"}", std::nullopt, "file operation failed: Not a directory (os error 20)"},
      {"document first", "{\"last_folder\":\"" + kept + "\"}", doc, doc_folder},
      {"document folder gone", "{\"last_folder\":\"" + kept + "\"}", "/no/such/d.md", kept},
  };
  for (auto const& c : cases) {
    // Clears what an earlier case left behind. Otherwise the "no file" case could find an old
    // state file and open its folder.
    fs::remove_all(data / "com.quorbitlab.tolv");
    if (c.state) data.write("com.quorbitlab.tolv/file-browser.json", *c.state);
    auto listing = browser->restore_file_browser_root("w1", c.document);
    EXPECT_EQ(listing ? listing->path : listing.error().message(), c.expected) << c.name;
  }
}

TEST_F(FileBrowserTest, StateFileHoldsTheRootExactlyAndAFailedRootLeavesTheSessionAlone) {
  std::string sub = mkdir("sub \"q\"");
  // The root is given with a trailing "/.", which must be gone from the stored path, and with
  // quotes in its name, which JSON has to escape.
  ASSERT_TRUE(browser->set_file_browser_root("w1", root / "sub \"q\"/."));
  // The comparison covers the whole file: two spaces of indent, escaped quotes, and no line feed
  // after the closing brace.
  EXPECT_EQ(read_file(state_file), "{\n  \"last_folder\": \"" + root.path() + "/sub \\\"q\\\"\"\n}");
  std::string before = read_file(state_file);
  // The path fails before anything is stored, so the state file read back below must still be the
  // same. The numbers in these messages are Linux errno values.
  EXPECT_EQ(error_of(browser->set_file_browser_root("w1", root / "missing")),
            "file operation failed: No such file or directory (os error 2)");
  fs::create_symlink(root / "loop", root / "loop");
  EXPECT_EQ(error_of(browser->set_file_browser_root("w1", root / "loop")),
            "file operation failed: Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(state_file), before);
  // The session still has the earlier root: its directory id, worked out again from the path, is
  // accepted after both failed calls.
  EXPECT_TRUE(browser->refresh_file_browser_directory("w1", file_browser_directory_id(sub)));
}

// The names tried are "Untitled.md", then "Untitled 2.md", "Untitled 3.md" and so on; there is no
// number 1. With Untitled.md and Untitled 3.md present the gap at 2 is filled, and with only
// number 2 present the plain name is free.
TEST_F(FileBrowserTest, UntitledFilesTakeTheLowestFreeNumberAndNeverOverwrite) {
  struct Case {
    std::vector<std::string> present;
    std::string created;
  } cases[] = {
      {{}, "Untitled.md"},
      {{"Untitled.md", "Untitled 3.md"}, "Untitled 2.md"},
      {{"Untitled 2.md"}, "Untitled.md"},
  };
  for (auto const& c : cases) {
    // A new folder for each case keeps files created by one case from taking names in the next.
    tolv::testing::TempDir folder;
    for (auto const& name : c.present) folder.write(name, "keep");
    auto listing = browser->set_file_browser_root("w1", folder.path());
    ASSERT_TRUE(listing);
    auto created = browser->create_untitled_markdown("w1", listing->id);
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_EQ(created->result.entry.name, c.created);
    EXPECT_EQ(created->path, folder / c.created);
    EXPECT_EQ(read_file(folder / c.created), "");
    // The answer carries a listing made after the creation, so the new file is counted: two files
    // present give three entries.
    EXPECT_EQ(created->result.directory.entries.size(), c.present.size() + 1);
    for (auto const& name : c.present) EXPECT_EQ(read_file(folder / name), "keep");
  }
  // A FIFO holding the first name is passed over, never opened.
  tolv::testing::TempDir folder;
  // The name counts as taken although a FIFO does not show in the listing, so the free name cannot
  // be worked out from the listed entries.
  ASSERT_EQ(::mkfifo((folder / "Untitled.md").c_str(), 0600), 0);
  auto listing = browser->set_file_browser_root("w1", folder.path());
  EXPECT_EQ(browser->create_untitled_markdown("w1", listing->id)->result.entry.name, "Untitled 2.md");
}

TEST_F(FileBrowserTest, AllNineHundredNinetyNineNamesTakenIsAnError) {
  root.write("Untitled.md", "");
  // Numbers 2 to 999 are 998 files, and with the plain name 999 names are taken. The search ends
  // there with an error and does not go on to 1000.
  for (int n = 2; n <= 999; ++n) root.write("Untitled " + std::to_string(n) + ".md", "");
  auto listing = browser->set_file_browser_root("w1", root.path());
  EXPECT_EQ(error_of(browser->create_untitled_markdown("w1", listing->id)),
            "file operation failed: could not create a unique markdown filename");
  EXPECT_FALSE(fs::exists(root / "Untitled 1000.md"));
}

TEST_F(FileBrowserTest, RenameRulesInTheirOrderAndNoReplace) {
  root.write("notes.md", "mine");
  root.write("other.md", "theirs");
  mkdir("folder");
  auto listing = browser->set_file_browser_root("w1", root.path());
  // Both ids come from the listing made before the loop. They stay good through the rows below
  // because a refused rename leaves the session's listing as it was.
  std::string notes = id_of(*listing, "notes.md");
  std::string folder = id_of(*listing, "folder");
  // The rows follow the order of the checks. Blank, padded and dot names come first, which is why
  // ".." gets the "required" text and not the one for a leading dot. Then come separators, hidden
  // names and NUL, then the Markdown suffix, which is asked of files but not of folders, and last
  // what the file system says. The NUL row gives its length, 6, because a plain literal would end
  // after "a".
  struct Case {
    std::string id, name, expected;
  } cases[] = {
      {notes, " notes.md", "document path is required"},
      {notes, "notes.md ", "document path is required"},
      {notes, "\xE3\x80\x80", "document path is required"},  // U+3000 only
      {notes, "", "document path is required"},
      {notes, ".", "document path is required"},
      {notes, "..", "document path is required"},
      {folder, "..", "document path is required"},
      {notes, "a/b.md", kRefused},
      {notes, "a\\b.md", kRefused},
      {notes, "../x.md", kRefused},
      {notes, ".notes.md", kRefused},
      {notes, std::string("a\0b.md", 6), kRefused},
      {notes, "notes.txt", "path is not a supported Markdown file"},
      {notes, "notes", "path is not a supported Markdown file"},
      {notes, "other.md", "file operation failed: target path already exists"},
      {folder, "other.md", "file operation failed: target path already exists"},
      {notes, std::string(256, 'x') + ".md", "file operation failed: File name too long (os error 36)"},
      {"id-000000000000000", "x.md", kRefused},
  };
  for (auto const& c : cases)
    EXPECT_EQ(error_of(browser->rename_file_browser_path("w1", c.id, c.name)), c.expected) << c.name;
  // Both files keep their bytes, so the rows that aimed at other.md neither replaced it nor lost
  // the source.
  EXPECT_EQ(read_file(root / "other.md"), "theirs");
  EXPECT_EQ(read_file(root / "notes.md"), "mine");

  auto renamed = browser->rename_file_browser_path("w1", notes, "notes.MARKDOWN");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->result.old_path, root / "notes.md");
  EXPECT_EQ(renamed->result.new_path, root / "notes.MARKDOWN");
  EXPECT_EQ(renamed->new_path, root / "notes.MARKDOWN");
  EXPECT_EQ(names(renamed->result.directory), (std::vector<std::string>{"folder", "notes.MARKDOWN", "other.md"}));
  EXPECT_EQ(read_file(root / "notes.MARKDOWN"), "mine");
  // A folder may take any plain name; the old id is gone with the old listing.
  auto moved = browser->rename_file_browser_path("w1", folder, "Folder two");
  ASSERT_TRUE(moved);
  // The folder's id from the first listing still works after notes.md was renamed, because it
  // depends on the folder's own path, which did not change.
  EXPECT_EQ(moved->result.kind, FileBrowserEntryKind::Directory);
  EXPECT_TRUE(fs::is_directory(root / "Folder two"));
  EXPECT_EQ(error_of(browser->rename_file_browser_path("w1", notes, "again.md")), kRefused);
}

TEST_F(FileBrowserTest, DeleteRemovesAFileOrAnEmptyFolderOnly) {
  root.write("full/keep.md", "x");
  mkdir("empty");
  root.write("open.md", "being edited");
  auto listing = browser->set_file_browser_root("w1", root.path());
  // A folder with content is refused by the file system's own error, and nothing inside it is
  // removed first.
  EXPECT_EQ(error_of(browser->delete_file_browser_path("w1", id_of(*listing, "full"))),
            "file operation failed: Directory not empty (os error 39)");
  EXPECT_TRUE(fs::exists(root / "full/keep.md"));
  auto gone = browser->delete_file_browser_path("w1", id_of(*listing, "empty"));
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->kind, FileBrowserEntryKind::Directory);
  EXPECT_EQ(gone->deleted_path, root / "empty");
  EXPECT_FALSE(fs::exists(root / "empty"));
  auto file = browser->delete_file_browser_path("w1", id_of(*listing, "open.md"));
  ASSERT_TRUE(file);
  EXPECT_EQ(names(file->directory), (std::vector<std::string>{"full"}));
  // The first delete took the entry out of the listing, so the same id is now unknown and is
  // refused before the disk is asked.
  EXPECT_EQ(error_of(browser->delete_file_browser_path("w1", id_of(*listing, "open.md"))), kRefused);
}

TEST_F(FileBrowserTest, IdsResolveOnlyInTheCallingWindowsOwnCurrentListings) {
  root.write("sub/inner.md", "x");
  root.write("a.md", "x");
  auto w1 = browser->set_file_browser_root("w1", root.path());
  // These are entry ids, while w1->id is a directory id. The calls below mix the two kinds to show
  // that neither stands in for the other.
  std::string sub = id_of(*w1, "sub"), a = id_of(*w1, "a.md");
  // Another window, no session yet.
  EXPECT_EQ(error_of(browser->open_file_browser_directory("w2", sub)), kRefused);
  EXPECT_EQ(error_of(browser->resolve_file_browser_document("w2", a)), kRefused);
  EXPECT_EQ(error_of(browser->set_root_to_parent("w2")), kRefused);
  // Wrong kinds.
  EXPECT_EQ(error_of(browser->open_file_browser_directory("w1", a)), kRefused);
  // Even the current root cannot be opened through its directory id; that id is for refresh, and
  // open wants an entry.
  EXPECT_EQ(error_of(browser->open_file_browser_directory("w1", w1->id)), kRefused);
  EXPECT_EQ(error_of(browser->refresh_file_browser_directory("w1", sub)), kRefused);
  EXPECT_EQ(error_of(browser->resolve_file_browser_document("w1", sub)), kRefused);
  // A sub-folder's entries count once it is listed.
  auto listed = browser->open_file_browser_directory("w1", sub);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*browser->resolve_file_browser_document("w1", id_of(*listed, "inner.md")), root / "sub/inner.md");
  // Listing the sub-folder adds its entries and leaves the root's in force, so an id from the
  // first listing still resolves.
  EXPECT_EQ(*browser->resolve_file_browser_document("w1", a), root / "a.md");
  // Deleted under the listing: the refresh cannot normalise the folder.
  fs::remove_all(root / "sub");
  // The id is still known to the session, so the call gets past the lookup and fails on the disk.
  // That is why the answer is a file error and not the refusal.
  EXPECT_EQ(error_of(browser->refresh_file_browser_directory("w1", listed->id)),
            "file operation failed: No such file or directory (os error 2)");
  EXPECT_EQ(error_of(browser->open_file_browser_directory("w1", sub)),
            "file operation failed: No such file or directory (os error 2)");
  // A link put in a listed file's place is not followed.
  fs::remove(root / "a.md");
  // The path and the id are the same as before; only the thing on disk has changed. The entry
  // therefore has to be looked at again when it is resolved.
  fs::create_symlink("/etc/hostname", root / "a.md");
  EXPECT_EQ(error_of(browser->resolve_file_browser_document("w1", a)), kRefused);
  // A new root ends the old ids; a released window has no session.
  auto up = browser->set_root_to_parent("w1");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->path, fs::path(root.path()).parent_path().string());
  // The old root still exists on disk, but its id belonged to the listings that the new root
  // replaced.
  EXPECT_EQ(error_of(browser->refresh_file_browser_directory("w1", w1->id)), kRefused);
  browser->release_file_browser_window("w1");
  EXPECT_FALSE(browser->has_session("w1"));
  EXPECT_EQ(error_of(browser->refresh_file_browser_directory("w1", up->id)), kRefused);
}

TEST_F(FileBrowserTest, TheTopFolderHasNoParent) {
  auto top = browser->set_file_browser_root("w1", "/");
  ASSERT_TRUE(top);
  // The path "/" has no last component, so the name falls back to the path itself.
  EXPECT_EQ(top->name, "/");
  EXPECT_EQ(top->path, "/");
  EXPECT_FALSE(top->parent_available);
  // Here the window does have a session; the refusal comes from the missing parent.
  EXPECT_EQ(error_of(browser->set_root_to_parent("w1")), kRefused);
}

TEST_F(FileBrowserTest, TwoNamesThatShareOneTextShareAnIdThatNamesNeither) {
  root.write("\xfe.md", "one");
  root.write("\xff.md", "two");
  auto listing = browser->set_file_browser_root("w1", root.path());
  ASSERT_EQ(listing->entries.size(), 2u);
  // Neither FE nor FF is valid UTF-8, so both names turn into the same replacement text, the same
  // path and so the same id.
  EXPECT_EQ(listing->entries[0].id, listing->entries[1].id);
  // An id that fits two files is refused. Taking the first match could open or delete the wrong
  // one, so the bytes of both are checked at the end.
  EXPECT_EQ(error_of(browser->resolve_file_browser_document("w1", listing->entries[0].id)), kRefused);
  EXPECT_EQ(error_of(browser->delete_file_browser_path("w1", listing->entries[0].id)), kRefused);
  EXPECT_EQ(read_file(root / "\xfe.md"), "one");
  EXPECT_EQ(read_file(root / "\xff.md"), "two");
}

TEST_F(FileBrowserTest, AHundredThousandEntriesList) {
  // Creating the files relative to an open folder spares the system from walking the full path a
  // hundred thousand times.
  int fd = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 100000; ++i) {
    std::string name = std::to_string(i) + ".md";
    ::close(::openat(fd, name.c_str(), O_CREAT | O_WRONLY, 0644));
  }
  ::close(fd);
  auto listing = browser->set_file_browser_root("w1", root.path());
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->entries.size(), 100000u);
  // No other number starts with "0", and bytes decide the order, so 0.md comes first.
  EXPECT_EQ(listing->entries.front().name, "0.md");
}

}  // namespace
}  // namespace tolv::file_access
