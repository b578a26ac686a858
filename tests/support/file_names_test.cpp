#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/extensions.hpp"
#include "support/file_io.hpp"
#include "support/path_parts.hpp"
#include "temp_dir.hpp"

namespace tolv {
namespace {

TEST(Extensions, MarkdownTable) {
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
  EXPECT_FALSE(has_extension_in("photo.png", IMPORTABLE_EXTENSIONS));
  EXPECT_TRUE(has_extension_in("photo.png", IMPORT_SOURCE_EXTENSIONS));
  EXPECT_FALSE(has_extension_in(".pdf", IMPORTABLE_EXTENSIONS));
  EXPECT_TRUE(has_extension_in("a.b.c", {"c"}));
}

TEST(PathParts, NamesStemsAndParents) {
  EXPECT_EQ(file_stem(".notes.md").value(), ".notes");
  EXPECT_EQ(file_stem("...pdf").value(), "..");
  EXPECT_EQ(file_stem(".md").value(), ".md");
  EXPECT_EQ(parent_folder("/x.md").value(), "/");
  EXPECT_EQ(parent_folder("a/b.md").value(), "a");
  EXPECT_EQ(parent_folder("b.md").value(), "");
  EXPECT_FALSE(parent_folder("/").has_value());
  EXPECT_TRUE(has_parent_dir_component("sub/../x.png"));
  EXPECT_FALSE(has_parent_dir_component("sub/..x.png"));
  EXPECT_TRUE(starts_with_components("/docs/a/b.png", "/docs"));
  EXPECT_FALSE(starts_with_components("/docs2/b.png", "/docs"));
  EXPECT_EQ(relative_to("/docs/a/b.png", "/docs/"), "a/b.png");
}

TEST(FileIo, ReadsPastTheSizeFstatReports) {
  // /proc files report size 0 and still hold text, like a file that grows while it is read.
  auto status = read_regular_file("/proc/self/status");
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_NE(status->bytes.find("Pid:"), std::string::npos);
  EXPECT_EQ(status->metadata.st_size, 0);
}

TEST(FileIo, ReadOnlyByModeBitsForEveryone) {
  testing::TempDir dir;
  std::string path = dir.write("a.md", "x");
  auto meta = file_metadata(path);
  ASSERT_TRUE(meta);
  EXPECT_FALSE(is_read_only(path, *meta));
  ::chmod(path.c_str(), 0444);
  meta = file_metadata(path);
  EXPECT_TRUE(is_read_only(path, *meta));
  ::chmod(path.c_str(), 0200);  // only the owner's write bit
  meta = file_metadata(path);
  EXPECT_FALSE(is_read_only(path, *meta));
}

}  // namespace
}  // namespace tolv
