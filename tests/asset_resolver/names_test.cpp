/*
 * Checks the helpers around image names: the mapping between file extensions and MIME types, the
 * test that bytes form an image of the stated type, and the writing of a Markdown image reference
 * from a path.
 */
#include <gtest/gtest.h>

#include "asset_resolver/image_types.hpp"
#include "asset_resolver/local_images.hpp"
#include "fs_fixture.hpp"
#include "image_fixtures.hpp"

namespace tolv::asset_resolver {
namespace {

TEST(ImageTypes, Table) {
  EXPECT_EQ(image_mime_type("a.PNG").value(), "image/png");
  EXPECT_EQ(image_mime_type("a.jpeg").value(), "image/jpeg");
  EXPECT_EQ(image_mime_type("a.JPG").value(), "image/jpeg");
  EXPECT_EQ(image_mime_type("a.gif").value(), "image/gif");
  EXPECT_EQ(image_mime_type("a.webp").value(), "image/webp");
  EXPECT_FALSE(image_mime_type("a.bmp"));
  // There must be a stem before the dot, so neither a bare word nor a name that is all extension
  // has a type.
  EXPECT_FALSE(image_mime_type("png"));
  EXPECT_FALSE(image_mime_type(".png"));

  EXPECT_EQ(image_extension_for_mime("IMAGE/JPEG").value(), "jpg");
  EXPECT_EQ(image_extension_for_mime("image/webp").value(), "webp");
  EXPECT_FALSE(image_extension_for_mime("image/bmp"));
  EXPECT_TRUE(is_supported_image_mime("image/gif"));
  // This check is case-sensitive, unlike the extension lookup above, which accepts IMAGE/JPEG.
  EXPECT_FALSE(is_supported_image_mime("Image/gif"));
  EXPECT_FALSE(generated_image_extension("image/gif"));
  EXPECT_EQ(generated_image_extension("image/png").value(), "png");
}

TEST(ImageTypes, WholeImagesMatchTheirType) {
  std::string const png = testing::png_image(4, 3), jpeg = testing::jpeg_image(4, 3), webp = testing::webp_image(4, 3);
  EXPECT_TRUE(image_bytes_match_mime("image/png", png));
  EXPECT_TRUE(image_bytes_match_mime("IMAGE/PNG", png));
  EXPECT_TRUE(image_bytes_match_mime("image/jpeg", jpeg));
  EXPECT_TRUE(image_bytes_match_mime("image/webp", webp));
  // The first bytes alone are not an image.
  EXPECT_FALSE(image_bytes_match_mime("image/png", testing::png_bytes()));
  EXPECT_FALSE(image_bytes_match_mime("image/jpeg", "\xFF\xD8\xFF"));
  EXPECT_FALSE(image_bytes_match_mime("image/webp", testing::webp_bytes()));
  EXPECT_FALSE(image_bytes_match_mime("image/gif", "GIF89a"));
  EXPECT_FALSE(image_bytes_match_mime("image/png", jpeg));
  EXPECT_FALSE(image_bytes_match_mime("image/png", ""));
}

TEST(ImageReference, EscapesOnlyWhatItMust) {
  // In the alt text ] gets a backslash and [ does not. In the path a space becomes %20 and )
  // becomes %29, so the link's own closing bracket is not met early, and ./ goes in front unless
  // the path begins with a dot.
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
  // The name is not valid UTF-8, so the fallback word is used.
  EXPECT_EQ(default_image_alt_text("/x/\xFF.png"), "image");
}

}  // namespace
}  // namespace tolv::asset_resolver
