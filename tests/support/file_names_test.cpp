/*
 * Checks how file names are judged by extension, how paths are split, and how files are read and
 * compared. The extension and path tests work on strings alone, so the names in them need not
 * exist. The FileIo tests use the real file system: a /proc entry, a scratch file whose mode
 * changes, and hand-filled stat records that never touch a disk. Table cases print their input or
 * label on failure, since the line number is the same for every row.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/extensions.hpp"
#include "support/file_io.hpp"
#include "support/path_parts.hpp"
#include "temp_dir.hpp"

namespace tolv {
namespace {

TEST(Extensions, MarkdownTable) {
  // The extension is what follows the last dot of the last component, compared without case.
  // "x.md.txt" therefore counts as txt, and ".md" has no extension because its only dot leads the
  // name. A trailing slash is dropped first, so "a.md/" still matches.
  struct Case {
    std::string_view path;
    bool markdown;
  } const cases[] = {
      {"notes.md", true},          {"/a/b/NOTES.MD", true},   {"x.Md", true},          {"x.markdown", true},
      {"x.MDOWN", true},           {"x.mkd", true},           {"x.txt", false},        {".md", false},
      {"/docs/.md", false},        {"x", false},              {"x.md.txt", false},     {"x.txt.md", true},
      {"x.", false},               {"a.md/", true},           {"dir/..", false},       {"x.\xFFmd", false},
      {"back\\slash.md", true},    {"x.md ", false},
  };
  for (auto const& c : cases) EXPECT_EQ(is_markdown_path(c.path), c.markdown) << c.path;
}

TEST(Extensions, ListGivenByTheCaller) {
  EXPECT_TRUE(has_extension_in("report.PDF", IMPORTABLE_EXTENSIONS));
  EXPECT_TRUE(has_extension_in("deck.pptx", IMPORTABLE_EXTENSIONS));
  // The answer depends on the list passed in: the same png is refused here and accepted with the
  // wider list below.
  EXPECT_FALSE(has_extension_in("photo.png", IMPORTABLE_EXTENSIONS));
  EXPECT_TRUE(has_extension_in("photo.png", IMPORT_SOURCE_EXTENSIONS));
  EXPECT_FALSE(has_extension_in(".pdf", IMPORTABLE_EXTENSIONS));
  EXPECT_TRUE(has_extension_in("a.b.c", {"c"}));
}

TEST(PathParts, NamesStemsAndParents) {
  EXPECT_EQ(file_stem(".notes.md").value(), ".notes");
  // The split is at the last dot, so "...pdf" leaves the two dots before it as the stem.
  EXPECT_EQ(file_stem("...pdf").value(), "..");
  EXPECT_EQ(file_stem(".md").value(), ".md");
  EXPECT_EQ(parent_folder("/x.md").value(), "/");
  EXPECT_EQ(parent_folder("a/b.md").value(), "a");
  // A bare name has an empty parent, which differs from "/", where there is no parent at all.
  EXPECT_EQ(parent_folder("b.md").value(), "");
  EXPECT_FALSE(parent_folder("/").has_value());
  EXPECT_TRUE(has_parent_dir_component("sub/../x.png"));
  // Components are compared whole: "..x.png" merely begins with two dots and is an ordinary name.
  EXPECT_FALSE(has_parent_dir_component("sub/..x.png"));
  EXPECT_TRUE(starts_with_components("/docs/a/b.png", "/docs"));
  // A plain prefix test on characters would accept "/docs2" as lying under "/docs".
  EXPECT_FALSE(starts_with_components("/docs2/b.png", "/docs"));
  EXPECT_EQ(relative_to("/docs/a/b.png", "/docs/"), "a/b.png");
}

TEST(FileIo, ReadsPastTheSizeFstatReports) {
  // /proc files report size 0 and still hold text, like a file that grows while it is read.
  auto status = read_regular_file("/proc/self/status");
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_NE(status->bytes.find("Pid:"), std::string::npos);
  // A reader that trusted this size for its buffer would return no text, so reading has to go on
  // until end of file.
  EXPECT_EQ(status->metadata.st_size, 0);
}

TEST(FileIo, ReadOnlyByModeBitsForEveryone) {
  testing::TempDir dir;
  std::string path = dir.write("a.md", "x");
  auto meta = file_metadata(path);
  ASSERT_TRUE(meta);
  EXPECT_FALSE(is_read_only(path, *meta));
  ::chmod(path.c_str(), 0444);
  // The metadata is a snapshot, so it must be fetched again after each chmod.
  meta = file_metadata(path);
  EXPECT_TRUE(is_read_only(path, *meta));
  ::chmod(path.c_str(), 0200);  // only the owner's write bit
  meta = file_metadata(path);
  // One write bit is enough: 0200 is not read only although nobody may read the file, while 0444
  // has no write bit at all.
  EXPECT_FALSE(is_read_only(path, *meta));
}

TEST(FileIo, SameUnchangedFile) {
  // Zero-initialised, so fields the test does not set are equal in each copy.
  struct stat base {};
  base.st_mode = S_IFREG | 0644;
  base.st_dev = 3;
  base.st_ino = 42;
  base.st_size = 100;
  base.st_mtim = {1700000000, 123456789};
  EXPECT_TRUE(is_same_unchanged_file(base, base));
  struct Case {
    char const* what;
    void (*change)(struct stat&);
  } const changes[] = {
      {"other device", [](struct stat& s) { s.st_dev = 4; }},
      {"other inode", [](struct stat& s) { s.st_ino = 43; }},
      {"other size", [](struct stat& s) { s.st_size = 101; }},
      {"other second", [](struct stat& s) { s.st_mtim.tv_sec += 1; }},
      {"other nanosecond", [](struct stat& s) { s.st_mtim.tv_nsec += 1; }},
      {"not a regular file", [](struct stat& s) { s.st_mode = S_IFIFO | 0644; }},
  };
  for (auto const& c : changes) {
    // A fresh copy per case leaves exactly one difference from base, so a failure points at the
    // field that was ignored.
    struct stat now = base;
    c.change(now);
    EXPECT_FALSE(is_same_unchanged_file(base, now)) << c.what;
  }
  struct stat touched = base;
  touched.st_ctim = {1700000001, 0};  // a metadata change only (mode, owner) keeps the bytes
  touched.st_mode = S_IFREG | 0600;
  EXPECT_TRUE(is_same_unchanged_file(base, touched));
}

}  // namespace
}  // namespace tolv
