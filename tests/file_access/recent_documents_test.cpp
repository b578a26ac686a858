/*
 * Exercises the stored list of recently opened documents through the JSON file that holds it. The
 * fixture points XDG_DATA_HOME at a temporary folder, so a test first stores text or a list there,
 * then loads, records, removes or finds through the one shared lock. Checks look at the returned
 * list or error and often at the bytes left on disk, because loading must not write while
 * recording and removing must. Title clean-up and list clean-up are also called directly, without
 * the file.
 */
#include "file_access/recent_documents.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "records/record_json.hpp"
#include "support/temp_dir.hpp"

namespace tolv::file_access {
namespace {

using records::RecentDocumentInput;
using testing::read_all;
using testing::TempDir;

// Expected from a lookup when the document exists on disk but is not in the stored list.
std::string const kRefused = "linked document must stay inside the current document folder";

// The fixture has the same name as the list type, so inside this namespace the plain name means
// the fixture; the list type has to be written in full as ::tolv::file_access::RecentList.
struct RecentList : ::testing::Test {
  // Declared before the path below, whose initialiser reads data; members are initialised in
  // declaration order.
  TempDir data, docs;
  RecentLock lock{"recent documents mutex poisoned", PoisonPolicy::EndProcess};
  std::string file = data / "com.quorbitlab.tolv/recent-documents.json";

  // The variable belongs to the whole process, so these tests cannot share it with others running
  // on parallel threads.
  void SetUp() override { ::setenv("XDG_DATA_HOME", data.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

  std::string doc(std::string const& name) { return docs.write(name, "# x\n"); }
  // Writes the bytes exactly as given, so a test can plant broken JSON or invalid UTF-8.
  void store(std::string const& text) { data.write("com.quorbitlab.tolv/recent-documents.json", text); }
  // Uses the pretty writer, which lets a test compare the file byte for byte after an operation
  // rewrites it.
  void store(::tolv::file_access::RecentList const& list) { store(records::recent_documents_to_json_pretty(list)); }
  std::vector<std::string> paths(::tolv::file_access::RecentList const& list) {
    std::vector<std::string> out;
    for (auto const& e : list) out.push_back(e.path);
    return out;
  }
};

TEST(RecentTitle, CollapsesWhiteSpaceFallsBackToTheFileNameAndKeeps160CodePoints) {
  // The limit counts code points, not bytes: each accented letter takes 2 bytes, so 160 of them
  // are 320 bytes. It is applied after white space is collapsed, with no trim afterwards: 159
  // letters, a space and "y" make 161, and the cut leaves the space at the end.
  std::string long_title(200, 'x'), accented;
  for (int i = 0; i < 200; ++i) accented += "\xc3\xa9";  // é
  struct Case {
    std::string title, path, expected;
  } cases[] = {
      {"  My   notes  ", "/d/a.md", "My notes"},
      {"a\xe3\x80\x80\tb\n", "/d/a.md", "a b"},  // U+3000 is white space too
      {"", "/docs/Plan.md", "Plan.md"},
      {" \t ", "/docs/My  Plan.md", "My Plan.md"},
      {"", "/docs/\xff.md", "Untitled.md"},
      {"", "/", "Untitled.md"},
      {long_title, "/d/a.md", long_title.substr(0, 160)},
      {accented, "/d/a.md", accented.substr(0, 320)},
      {std::string(159, 'x') + "   y", "/d/a.md", std::string(159, 'x') + " "},
  };
  for (auto const& c : cases) EXPECT_EQ(recent_document_title(c.title, c.path), c.expected) << c.title;
}

TEST_F(RecentList, CleaningDropsForeignEntriesAndDuplicatesAndCapsTheList) {
  std::string a = doc("a.md");
  ::tolv::file_access::RecentList list = {
      {"/d/notes.txt", "t", 1}, {"", "t", 1}, {" \t", "t", 1},
      {a, "  A  ", -5},
      {docs / "./a.md", "dup by key", 3},  // the same document: the first, newest, wins
      {a, "dup by bytes", 4},
      {"/none/A.md", "upper", 5}, {"/none/a.md", "lower", 6},  // case counts on Linux
      {"/none/./b.MD", "b", 7}, {"/none/b.MD", "b again", 8},  // no file: lexical keys still match
  };
  // Of the ten entries, three have no Markdown path, two repeat the first document and one repeats
  // the lexical key of "/none/./b.MD", which leaves four. The extension matches in upper case too,
  // and a missing file is no reason to drop an entry.
  auto kept = sanitize_recent_list(list);
  ASSERT_EQ(kept.size(), 4u);
  // The title is trimmed and the negative time, -5, is raised to 0.
  EXPECT_EQ(kept[0], (RecentDocument{a, "A", 0}));
  // Keys serve only for comparison: the surviving path keeps the spelling it was stored with, "./"
  // included.
  EXPECT_EQ(paths(kept), (std::vector<std::string>{a, "/none/A.md", "/none/a.md", "/none/./b.MD"}));

  ::tolv::file_access::RecentList sixty;
  // Times rise with the position, so entries 50 to 59 have the latest times and are still cut: the
  // cap goes by place in the list, not by time.
  for (int i = 0; i < 60; ++i) sixty.push_back({"/d/" + std::to_string(i) + ".md", "t", i});
  store(sixty);
  auto loaded = list_recent_documents(lock);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 50u);
  EXPECT_EQ(loaded->back().path, "/d/49.md");
}

TEST_F(RecentList, BadFilesLoadAsAnEmptyOrCleanedListAndAreNeverRewrittenByLoading) {
  std::string a = doc("a.md");
  std::string good = records::recent_documents_to_json_pretty({{a, "A", 7}});
  struct Case {
    char const* name;
    std::string text;
    size_t expected;
  } cases[] = {
      {"not JSON", "recent", 0},
      {"truncated", good.substr(0, good.size() - 3), 0},
      {"an object", R"({"path":"/d/a.md","title":"t","last_opened_at":1})", 0},
      {"strings", R"(["/d/a.md"])", 0},
      {"a field of the wrong type", R"([{"path":"/d/a.md","title":"t","last_opened_at":"1"}])", 0},
      {"a missing field", R"([{"path":"/d/a.md","title":"t"}])", 0},
      {"a time out of range", R"([{"path":"/d/a.md","title":"t","last_opened_at":99999999999999999999}])", 0},
      {"a fractional time", R"([{"path":"/d/a.md","title":"t","last_opened_at":1.5}])", 0},
      {"unknown keys", R"([{"path":"/d/a.md","colour":[1,{}],"title":"t","last_opened_at":1}])", 1},
      // A damaged entry costs only itself.
      {"one fractional time among good entries",
       R"([{"path":"/d/a.md","title":"t","last_opened_at":1},{"path":"/d/b.md","title":"t","last_opened_at":1.5},)"
       R"({"path":"/d/c.md","title":"t","last_opened_at":3}])",
       2},
      {"damaged entries of every kind",
       R"([null,"/d/x.md",{"path":"/d/b.md"},{"path":5,"title":"t","last_opened_at":1},)"
       R"(["/d/a.md","t",2],{"path":"/d/c.md","title":"t","last_opened_at":-4},[1,2]])",
       2},
      {"a bad entry and a truncated end", R"([{"path":"/d/a.md","title":"t","last_opened_at":1},{"path")", 0},
      {"good", good, 1},
  };
  // Text that does not parse as a whole, or whose top level is not an array, gives an empty list;
  // within a valid array a bad entry is skipped alone. In the mixed case two of seven survive: the
  // array holding path, title and time in that order, and the object with time -4, since a
  // negative time is not damage.
  for (auto const& c : cases) {
    store(c.text);
    auto loaded = list_recent_documents(lock);
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_EQ(loaded->size(), c.expected) << c.name;
    // The cleaned list stays in memory, so the original text is still there after a load.
    EXPECT_EQ(read_all(file), c.text) << c.name;
  }

  // A huge title: loaded, cut to its limit, the file left as it is.
  std::string huge = R"([{"path":"/d/a.md","title":")" + std::string(100u << 20, 'x') + R"(","last_opened_at":1}])";
  store(huge);
  auto loaded = list_recent_documents(lock);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ(loaded->front().title, std::string(160, 'x'));
  huge.clear();

  // A link to a list elsewhere is read through; a link to nothing is no list.
  std::filesystem::remove(file);
  std::string elsewhere = docs.write("elsewhere.json", good);
  data.link(elsewhere, "com.quorbitlab.tolv/recent-documents.json");
  EXPECT_EQ(list_recent_documents(lock)->size(), 1u);
  // Removes the link itself, not the list it points to, and so frees the name for the next link.
  std::filesystem::remove(file);
  data.link(docs / "missing.json", "com.quorbitlab.tolv/recent-documents.json");
  EXPECT_EQ(list_recent_documents(lock)->size(), 0u);
}

TEST_F(RecentList, UnreadableFilesFailEveryOperationWithTheSystemsText) {
  std::string a = doc("a.md");
  // Neither making a folder nor mkfifo creates missing parents, so this one has to exist first.
  std::filesystem::create_directories(data / "com.quorbitlab.tolv");
  struct Case {
    char const* name;
    std::function<void()> make;
    std::string error;
  } cases[] = {
      {"not UTF-8", [&] { store("[\"\xff\"]"); }, "file operation failed: stream did not contain valid UTF-8"},
      {"a folder", [&] { std::filesystem::create_directory(file); },
       "file operation failed: Is a directory (os error 21)"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "file operation failed: not a regular file"},
  };
  for (auto const& c : cases) {
    // The previous case may have left a file or a folder under this name.
    std::filesystem::remove_all(file);
    c.make();
    // A blocking open of a FIFO with no writer would hang here, so the file type has to be found
    // out without waiting for one.
    EXPECT_EQ(list_recent_documents(lock).error().message(), c.error) << c.name;
    // The document itself is valid, so the error comes from reading the list. Unlike malformed
    // JSON, a list that cannot be read stops the record instead of being replaced.
    EXPECT_EQ(record_recent_entry(lock, {a, "A"}).error().message(), c.error) << c.name;
    EXPECT_EQ(remove_recent_entry(lock, a).error().message(), c.error) << c.name;
    EXPECT_EQ(find_recent_document(lock, a).error().message(), c.error) << c.name;
  }
}

TEST_F(RecentList, RecordingPutsTheNormalisedDocumentFirstAndWritesThePrettyList) {
  EXPECT_EQ(record_recent_entry(lock, {docs / "gone.md", "t"}).error().kind(), AppError::Kind::Io);
  EXPECT_EQ(record_recent_entry(lock, {docs.write("n.txt", "x"), "t"}).error(), AppError::unsupported_document());
  // Both refusals come before anything is written, so not even an empty list appears.
  EXPECT_FALSE(std::filesystem::exists(file));

  store("not JSON");  // overwritten by the next record
  std::string a = doc("a.md"), b = doc("b.md");
  auto first = record_recent_entry(lock, {docs / "./a.md", "  First  "});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->front().path, a);
  EXPECT_EQ(first->front().title, "First");
  // The input carries only a path and a title; the time is set while recording.
  EXPECT_GT(first->front().last_opened_at, 1700000000);
  // Pins the exact format: two-space indents, this field order and no newline at the end.
  EXPECT_EQ(read_all(file), "[\n  {\n    \"path\": \"" + a + "\",\n    \"title\": \"First\",\n    \"last_opened_at\": " +
                                std::to_string(first->front().last_opened_at) + "\n  }\n]");

  ASSERT_TRUE(record_recent_entry(lock, {b, ""}));
  auto again = record_recent_entry(lock, {a, "Again"});  // moves to the front, no duplicate
  ASSERT_TRUE(again);
  EXPECT_EQ(paths(*again), (std::vector<std::string>{a, b}));
  EXPECT_EQ((*again)[0].title, "Again");
  EXPECT_EQ((*again)[1].title, "b.md");

  // A full list: the new entry first, the oldest leaves.
  ::tolv::file_access::RecentList full;
  // With the new entry in front there are 51, so the last one, "/d/49.md", falls off although its
  // time is the highest of the fifty.
  for (int i = 0; i < 50; ++i) full.push_back({"/d/" + std::to_string(i) + ".md", "t", i});
  store(full);
  auto recorded = record_recent_entry(lock, {b, "B"});
  ASSERT_TRUE(recorded);
  ASSERT_EQ(recorded->size(), 50u);
  EXPECT_EQ(recorded->front().path, b);
  EXPECT_EQ(recorded->back().path, "/d/48.md");
}

TEST_F(RecentList, RemovingAndFinding) {
  std::string a = doc("a.md"), b = doc("b.md");
  store(::tolv::file_access::RecentList{{a, "A", 1}, {b, "B", 2}});
  std::string before = read_all(file);
  auto same = remove_recent_entry(lock, docs / "other.md");  // not listed: rewritten unchanged
  ASSERT_TRUE(same);
  EXPECT_EQ(same->size(), 2u);
  EXPECT_EQ(read_all(file), before);

  // The match is by key, and the answer is the path without the "./" of the request.
  EXPECT_EQ(*find_recent_document(lock, docs / "./b.md"), b);
  EXPECT_EQ(find_recent_document(lock, doc("c.md")).error().message(), kRefused);
  std::filesystem::remove(b);
  // Still listed, but gone from disk: lookup needs the file to exist, whereas removal below does
  // not.
  EXPECT_EQ(find_recent_document(lock, b).error().kind(), AppError::Kind::Io);

  // The given text is not normalised: a missing file is still removed by its bytes.
  EXPECT_EQ(paths(*remove_recent_entry(lock, b)), (std::vector<std::string>{a}));
  EXPECT_TRUE(remove_recent_entry(lock, a)->empty());
  // Removing the last entry leaves a file with an empty array rather than deleting it.
  EXPECT_EQ(read_all(file), "[]");
}

}  // namespace
}  // namespace tolv::file_access
