/*
 * Checks the keys by which two spellings of a path are recognised as the same file.
 * normalize_lexically works on the text alone, while resolve_path asks the file system and follows
 * links as far as the path exists. normalize_path and normalize_directory_path also demand that
 * the entry exists and is of the right kind. The later tests cover the containment check, link
 * detection and the short ids made from strings. Expected keys are built from TempDir paths, which
 * works because those are canonical already.
 */
#include "support/path_keys.hpp"

#include <gtest/gtest.h>

#include "support/app_error.hpp"
#include "support/sha256.hpp"
#include "support/temp_dir.hpp"

using namespace tolv;
using tolv::testing::TempDir;

TEST(PathKeys, LexicalNormalisation) {
  // A ".." cancels the name before it, and what cannot cancel stays: in "a/../../b" the first one
  // removes a and the second remains, giving "../b". At the root it vanishes, since the root is
  // its own parent. "a/.." leaves ".", but empty input stays empty.
  struct Case { char const* in; char const* out; } cases[] = {
      {"/a/./b/../c", "/a/c"},
      {"/../x", "/x"},
      {"a/../../b", "../b"},
      {"../../a", "../../a"},
      {"//a///b/", "/a/b"},
      {"/", "/"},
      {"/..", "/"},
      {"a/..", "."},
      {"./a/", "a"},
      {"/A/b/../B.md", "/A/B.md"},  // case stays as written
      {"a\\b/..\\c", "a\\b/..\\c"},  // "\" is an ordinary byte, ..\c is a name
      {"", ""},
  };
  for (auto const& c : cases) EXPECT_EQ(normalize_lexically(c.in), c.out) << c.in;
}

TEST(PathKeys, ExistingFileFormsShareTheCanonicalKey) {
  TempDir dir;
  std::string file = dir.write("d/a.md", "x");
  // This folder has to exist, or "d/x/.." below would be a path with a missing part and would keep
  // its dots.
  dir.mkdir("d/x");
  std::string link = dir.link(file, "link.md");
  std::string folder_link = dir.link(dir / "d", "dl");
  for (std::string form : {file, dir / "d/./a.md", dir / "d/x/../a.md", dir / "d//a.md", link, folder_link + "/a.md"})
    EXPECT_EQ(resolve_path(form), file) << form;
  // d/A.md does not exist and gets the key of a missing file, with its case kept. The test thus
  // needs a file system that tells case apart.
  EXPECT_NE(resolve_path(dir / "d/A.md"), resolve_path(file));  // names differ in case: different files
}

TEST(PathKeys, MissingFilesGetLexicalKeysWithCaseKept) {
  TempDir dir;
  // Below the first missing name nothing cancels: "sub" may yet become a link.
  EXPECT_EQ(resolve_path(dir / "new/./sub/../New.md"), dir / "new/sub/../New.md");
  // The price of that rule is that two spellings of one future file may have different keys until
  // it exists.
  EXPECT_NE(resolve_path(dir / "new/./sub/../New.md"), resolve_path(dir / "new/New.md"));
  EXPECT_NE(resolve_path(dir / "x/A.md"), resolve_path(dir / "x/a.md"));
  EXPECT_EQ(resolve_path("no-such-dir-here/../b.md"), "no-such-dir-here/../b.md");  // relative stays relative
  // The length is given because a literal would end at the NUL: 6 bytes before it, the NUL and 4
  // after make 11. No system call can take such a name, and it comes back unchanged.
  EXPECT_EQ(resolve_path(std::string("/tmp/a\0b.md", 11)), std::string("/tmp/a\0b.md", 11));
}

// The key of a missing file is where the system would create it: the existing part is resolved first, so a ".."
// after a link leaves the link's target, and a dangling link leads to its target.
TEST(PathKeys, MissingFilesAreKeyedWhereTheSystemPutsThem) {
  TempDir dir;
  dir.write("proj/doc.md", "x");
  dir.mkdir("secret");
  // A relative link target is read from the folder that holds the link, so this leads to the
  // secret folder beside proj.
  dir.link("../secret", "proj/link-dir");
  dir.link("../secret/new.md", "proj/dangling.md");
  dir.link("../secret/gone", "proj/dangling-dir");
  // In the first case link-dir leads to secret and the ".." then goes to the parent of secret, so
  // the key is doc.md in the scratch folder. Cancelling on the text alone would give proj/doc.md,
  // a different file that does exist.
  struct Case { std::string path, key; } cases[] = {
      {dir / "proj/link-dir/../doc.md", dir / "doc.md"},
      {dir / "proj/link-dir/new.md", dir / "secret/new.md"},
      {dir / "proj/./sub/../new.md", dir / "proj/sub/../new.md"},
      {dir / "proj/dangling.md", dir / "secret/new.md"},
      {dir / "proj/dangling-dir/x.md", dir / "secret/gone/x.md"},
      {dir / "proj//new.md", dir / "proj/new.md"},
  };
  for (auto const& c : cases) EXPECT_EQ(resolve_path(c.path), c.key) << c.path;
  EXPECT_NE(resolve_path(dir / "proj/link-dir/../doc.md"), resolve_path(dir / "proj/doc.md"));
}

TEST(PathKeys, InvalidUtf8KeepsBytesAndShowsReplacementOnlyAsText) {
  TempDir dir;
  std::string file = dir.write("bad\xFFname.md", "x");
  // The key keeps the raw byte, since a replaced one would no longer open the file. Display text
  // is for reading only: different bad bytes can look alike in it.
  EXPECT_EQ(resolve_path(file), file);
  auto normal = normalize_path(file);
  ASSERT_TRUE(normal);
  EXPECT_EQ(*normal, file);
  EXPECT_EQ(display_path(file), dir.path() + "/bad\xEF\xBF\xBDname.md");
  EXPECT_EQ(display_path("/a/b\\c"), "/a/b\\c");
}

TEST(PathKeys, NormalizeChecksTheKind) {
  TempDir dir;
  std::string file = dir.write("doc.md", "x");
  // A folder with a Markdown name shows that the kind comes from the file system and not from the
  // extension.
  std::string folder = dir.mkdir("notes.md");
  dir.link(file, "ln.md");

  EXPECT_EQ(normalize_path(dir / "./doc.md").value(), file);
  EXPECT_EQ(normalize_path(dir / "ln.md").value(), file);
  EXPECT_EQ(normalize_directory_path(folder + "/").value(), folder);
  EXPECT_EQ(normalize_directory_path("/").value(), "/");

  // A wrong kind and a missing entry give different error numbers. "doc.md/x" fails with ENOTDIR
  // because a file is used as a folder, and the path with a NUL is EINVAL. Its 6 bytes are counted
  // by hand so that the NUL stays in the string.
  struct Case { std::string path; bool directory; int err; } failures[] = {
      {folder, false, EISDIR},
      {"/", false, EISDIR},
      {dir / "missing.md", false, ENOENT},
      {file, true, ENOTDIR},
      {dir / "missing", true, ENOENT},
      {dir / "doc.md/x", false, ENOTDIR},
      {std::string("/tmp\0x", 6), false, EINVAL},
  };
  for (auto const& c : failures) {
    auto got = c.directory ? normalize_directory_path(c.path) : normalize_path(c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().value(), c.err) << c.path;
  }
  EXPECT_EQ(AppError::io(normalize_path(dir / "missing.md").error()).message(),
            "file operation failed: No such file or directory (os error 2)");
}

TEST(PathKeys, InsideWithoutLinks) {
  TempDir dir;
  std::string docs = dir.mkdir("docs");
  dir.write("docs/sub/a.md", "x");
  dir.mkdir("elsewhere");
  dir.link(dir / "elsewhere", "docs/linked");
  dir.link(dir / "docs/sub/a.md", "docs/alias.md");
  // The check is on whole components with case kept, so docs2 and Docs are outside, and ".." may
  // not climb out. A link at any step below the base also fails, even when its target lies inside,
  // as with alias.md.
  struct Case { std::string path; bool inside; } cases[] = {
      {docs + "/sub/a.md", true},
      {docs + "/new/not-yet.md", true},  // missing entries pass
      {docs, true},
      {docs + "/", true},
      {docs + "/linked/b.md", false},    // a linked folder between base and file
      {docs + "/alias.md", false},       // the file itself is a link
      {dir / "docs2/a.md", false},
      {dir / "Docs/sub/a.md", false},
      {docs + "/../elsewhere/b.md", false},
      {"docs/sub/a.md", false},          // relative against absolute
  };
  for (auto const& c : cases) EXPECT_EQ(is_inside_without_links(docs, c.path), c.inside) << c.path;
  // Links at or above the base do not count.
  EXPECT_TRUE(is_inside_without_links(dir / "docs/linked", dir / "docs/linked/b.md"));
}

TEST(PathKeys, ReparsePointAncestor) {
  TempDir dir;
  dir.write("real/a.md", "x");
  dir.link(dir / "real", "via");
  dir.link(dir / "gone", "dangling");
  EXPECT_FALSE(has_reparse_point_ancestor(dir / "real/a.md"));
  EXPECT_TRUE(has_reparse_point_ancestor(dir / "via/a.md"));
  // The path itself counts too, not just the folders above it.
  EXPECT_TRUE(has_reparse_point_ancestor(dir / "via"));
  // A dangling link gives the same answer as a path that does not exist.
  EXPECT_FALSE(has_reparse_point_ancestor(dir / "dangling"));
  EXPECT_FALSE(has_reparse_point_ancestor(dir / "missing/x.md"));
}

TEST(PathKeys, ShortHashNamesIds) {
  // The id is "id-" and the first 15 hex digits of the SHA-256 of the input. That is 3 + 15 = 18
  // characters for any input, including empty text and bytes that are not UTF-8.
  EXPECT_EQ(short_hash("abc"), "id-ba7816bf8f01cfe");
  for (std::string s : {"", "/home/u/a.md", "\xFF"}) {
    EXPECT_EQ(short_hash(s).size(), 18u);
    EXPECT_EQ(short_hash(s).rfind("id-", 0), 0u);
  }
}
