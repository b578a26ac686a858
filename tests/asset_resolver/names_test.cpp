#include <gtest/gtest.h>

#include "asset_resolver/extensions.hpp"
#include "asset_resolver/image_types.hpp"
#include "asset_resolver/local_images.hpp"
#include "asset_resolver/path_parts.hpp"
#include "fs_fixture.hpp"

namespace tolv::asset_resolver {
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

TEST(ImageTypes, Table) {
  EXPECT_EQ(image_mime_type("a.PNG").value(), "image/png");
  EXPECT_EQ(image_mime_type("a.jpeg").value(), "image/jpeg");
  EXPECT_EQ(image_mime_type("a.JPG").value(), "image/jpeg");
  EXPECT_EQ(image_mime_type("a.gif").value(), "image/gif");
  EXPECT_EQ(image_mime_type("a.webp").value(), "image/webp");
  EXPECT_FALSE(image_mime_type("a.bmp"));
  EXPECT_FALSE(image_mime_type("png"));
  EXPECT_FALSE(image_mime_type(".png"));

  EXPECT_EQ(image_extension_for_mime("IMAGE/JPEG").value(), "jpg");
  EXPECT_EQ(image_extension_for_mime("image/webp").value(), "webp");
  EXPECT_FALSE(image_extension_for_mime("image/bmp"));
  EXPECT_TRUE(is_supported_image_mime("image/gif"));
  EXPECT_FALSE(is_supported_image_mime("Image/gif"));
  EXPECT_FALSE(generated_image_extension("image/gif"));
  EXPECT_EQ(generated_image_extension("image/png").value(), "png");
}

TEST(ImageTypes, Signatures) {
  using testing::jpeg_bytes;
  using testing::png_bytes;
  using testing::webp_bytes;
  EXPECT_TRUE(image_bytes_match_mime("image/png", png_bytes()));
  EXPECT_TRUE(image_bytes_match_mime("IMAGE/PNG", png_bytes()));
  EXPECT_FALSE(image_bytes_match_mime("image/png", png_bytes().substr(0, 7)));
  EXPECT_TRUE(image_bytes_match_mime("image/jpeg", "\xFF\xD8\xFF"));
  EXPECT_FALSE(image_bytes_match_mime("image/jpeg", "\xFF\xD8"));
  EXPECT_TRUE(image_bytes_match_mime("image/webp", webp_bytes()));
  EXPECT_FALSE(image_bytes_match_mime("image/webp", std::string("RIFF\0\0\0\0WEB", 11)));
  EXPECT_FALSE(image_bytes_match_mime("image/gif", "GIF89a"));
  EXPECT_FALSE(image_bytes_match_mime("image/png", jpeg_bytes()));
  EXPECT_FALSE(image_bytes_match_mime("image/png", ""));
}

TEST(ImageReference, EscapesOnlyWhatItMust) {
  struct Case {
    std::string_view alt, path, expected;
  } const cases[] = {
      {"My Photo (1)", "pics/My Photo (1).png", "![My Photo (1)](./pics/My%20Photo%20(1%29.png)"},
      {"a]b]", "x.png", "![a\\]b\\]](./x.png)"},
      {"", "x.png", "![](./x.png)"},
      {"n", ".notes.assets/x.png", "![n](.notes.assets/x.png)"},
      {"[x] 100%", "dir\\a#b%.png", "![[x\\] 100%](./dir\\a#b%.png)"},
  };
  for (auto const& c : cases) EXPECT_EQ(format_image_reference(c.alt, c.path), c.expected) << c.path;
}

TEST(ImageReference, DefaultAltText) {
  EXPECT_EQ(default_image_alt_text("/x/cat_photo-big.jpg"), "cat photo big");
  EXPECT_EQ(default_image_alt_text("/x/My Photo (1).png"), "My Photo (1)");
  EXPECT_EQ(default_image_alt_text("/x/\xFF.png"), "image");
}

}  // namespace
}  // namespace tolv::asset_resolver

#include "asset_resolver/file_io.hpp"

namespace tolv::asset_resolver {
namespace {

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
}  // namespace tolv::asset_resolver
