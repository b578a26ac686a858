/*
 * Checks how images are attached to a Markdown document: by reference when they lie in its folder,
 * otherwise as a new file in a sibling folder named after the document with ".assets". Attached
 * files, pasted data URLs and generated bytes each have their own entry point, and successful
 * calls answer the Markdown to insert and, for stored images, the path written. The tests compare
 * that answer with what is on disk, including that refused input leaves no file behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "asset_resolver/local_images.hpp"
#include "fs_fixture.hpp"
#include "image_fixtures.hpp"
#include "support/base64.hpp"

namespace tolv::asset_resolver {
namespace {

using testing::list_names;
using testing::png_bytes;
using testing::read_file;
using testing::TempDir;

// doc is written through dir, so dir must stay declared first.
class LocalImages : public ::testing::Test {
 protected:
  TempDir dir;
  std::string doc = dir.write("trip.md", "# Trip\n");
};

TEST_F(LocalImages, ImageInsideTheFolderIsReferencedWhereItLies) {
  dir.write("pics/My Photo (1).png", png_bytes());
  auto result = attach_image_file(doc, dir / "pics/My Photo (1).png", std::nullopt);
  ASSERT_TRUE(result) << result.error().message();
  // The alt text keeps the file's stem as it is, while the target is escaped: spaces become %20
  // and ")" becomes %29, since a bare one could end the link early. The "(" stays.
  EXPECT_EQ(result->markdown, "![My Photo (1)](./pics/My%20Photo%20(1%29.png)");
  EXPECT_FALSE(result->copied_to);
  EXPECT_FALSE(testing::exists_no_follow(dir / "trip.assets"));
}

TEST_F(LocalImages, OutsideImageIsCopiedUnderFreeNumberedNames) {
  TempDir elsewhere;
  // These few bytes are no complete image, yet they are accepted: attaching a file does not decode
  // it.
  std::string image = elsewhere.write("cat_photo.jpg", "\xFF\xD8\xFFjpeg");
  ::chmod(image.c_str(), 0640);
  // The same image is attached three times. Existing copies are not reused or overwritten; the
  // number grows until a name is free. In the alt text the underscore becomes a space.
  std::string const expected_refs[] = {"./trip.assets/cat_photo.jpg", "./trip.assets/cat_photo-1.jpg",
                                       "./trip.assets/cat_photo-2.jpg"};
  for (auto const& ref : expected_refs) {
    auto result = attach_image_file(doc, image, std::nullopt);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->markdown, "![cat photo](" + ref + ")");
    ASSERT_TRUE(result->copied_to);
    EXPECT_EQ(*result->copied_to, dir / ref.substr(2));
    EXPECT_EQ(read_file(*result->copied_to), "\xFF\xD8\xFFjpeg");
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir / "trip.assets/cat_photo.jpg").c_str(), &st), 0);
  // The copy takes the source's mode less the process umask. The umask can be read only by setting
  // it, so the lambda sets 0 and puts the old value straight back. With a umask of 077, 0640 would
  // become 0600.
  EXPECT_EQ(st.st_mode & 0777, 0640 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());
}

TEST_F(LocalImages, ExtensionCaseIsKeptAndGivenAltIsUsedAsIs) {
  TempDir elsewhere;
  std::string image = elsewhere.write("Shot.PNG", png_bytes());
  // An empty alt text is a given one and stays empty; nullopt is what asks for a text made from
  // the file name.
  auto result = attach_image_file(doc, image, std::string(""));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->markdown, "![](./trip.assets/Shot.PNG)");
  auto named = attach_image_file(doc, image, std::string("a]b"));
  ASSERT_TRUE(named);
  // The bracket is escaped because it would otherwise close the alt text. The name has -1 as the
  // first call already stored Shot.PNG.
  EXPECT_EQ(named->markdown, "![a\\]b](./trip.assets/Shot-1.PNG)");
}

TEST_F(LocalImages, HiddenDocumentGetsHiddenAssetsFolderWithoutDotSlash) {
  std::string hidden = dir.write(".notes.md", "x");
  TempDir elsewhere;
  auto result = attach_image_file(hidden, elsewhere.write("a.gif", "GIF89a"), std::nullopt);
  ASSERT_TRUE(result) << result.error().message();
  // The folder name already begins with a dot, and the reference then goes without the leading
  // "./".
  EXPECT_EQ(result->markdown, "![a](.notes.assets/a.gif)");
}

TEST_F(LocalImages, FreeNameSkipsNamesTakenBetweenTheTestAndTheCreate) {
  // A dangling link is no entry for the free-name test, but the exclusive create moves on past it.
  std::filesystem::create_directories(dir / "trip.assets");
  ASSERT_EQ(::symlink("/nonexistent/target", (dir / "trip.assets/pasted-image.png").c_str()), 0);
  // A test that follows the link finds no target and calls the name free. An exclusive create
  // fails on any existing link, dangling or not, so the store below goes on to -1 and writes
  // nothing through the link.
  EXPECT_EQ(free_image_path(dir / "trip.assets", "pasted-image", "png"), dir / "trip.assets/pasted-image.png");
  auto result = store_image_bytes(doc, "pasted-image", "png", "Pasted image", png_bytes());
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->markdown, "![Pasted image](./trip.assets/pasted-image-1.png)");
  EXPECT_FALSE(testing::exists_no_follow("/nonexistent/target"));
}

// Each call has one thing wrong, so the error names the check that refused it. The last line shows
// that none of them got as far as making the assets folder.
TEST_F(LocalImages, RefusalsComeBeforeAnythingIsWritten) {
  TempDir elsewhere;
  std::string png = elsewhere.write("a.png", png_bytes());
  std::string bmp = elsewhere.write("a.bmp", "BM");
  std::string text = dir.write("notes.txt", "x");

  auto bad_type = attach_image_file(doc, bmp, std::nullopt);
  ASSERT_FALSE(bad_type);
  EXPECT_EQ(bad_type.error(), AppError::unsupported_image());

  auto not_markdown = attach_image_file(text, png, std::nullopt);
  ASSERT_FALSE(not_markdown);
  EXPECT_EQ(not_markdown.error(), AppError::unsupported_document());

  auto missing = attach_image_file(dir / "missing.md", png, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), AppError::Kind::Io);

  auto missing_image = attach_image_file(doc, elsewhere / "gone.png", std::nullopt);
  ASSERT_FALSE(missing_image);
  EXPECT_EQ(missing_image.error().message(), "file operation failed: No such file or directory (os error 2)");

  // Mode bits decide, so this holds for root too.
  ::chmod(doc.c_str(), 0444);
  auto read_only = attach_image_file(doc, png, std::nullopt);
  ASSERT_FALSE(read_only);
  EXPECT_EQ(read_only.error(), AppError::read_only());
  // An empty payload is accepted for a writable document, so the read-only mode is the sole reason
  // for this refusal.
  auto pasted = save_pasted_image(doc, "image/png", "data:image/png;base64,");
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error(), AppError::read_only());
  EXPECT_FALSE(testing::exists_no_follow(dir / "trip.assets"));
}

TEST_F(LocalImages, PastedDataUrls) {
  std::string payload = base64::encode(png_bytes());
  // The type argument must match in exact lower case, while the data URL's own header may be in
  // any case. Base64 is strict: in "Ggp=" the p is 41, binary 101001, and its last two bits should
  // be zero; the o of "Ggo=" is 40, 101000.
  struct Case {
    std::string_view mime;
    std::string data_url;
    bool accepted;
  } const cases[] = {
      {"image/png", "data:image/png;base64," + payload, true},
      {"image/png", "DATA:IMAGE/PNG;BASE64," + payload, true},
      {"IMAGE/PNG", "data:image/png;base64," + payload, false},
      {"image/bmp", "data:image/bmp;base64," + payload, false},
      {"image/png", "data:image/jpeg;base64," + payload, false},
      {"image/png", "data:image/png;base64", false},
      {"image/png", "data:image/png;base64,iVBORw0KGgo", false},   // last group lacks its "="
      {"image/png", "data:image/png;base64,iVBORw0KGgp=", false},  // non-zero pad bits
      {"image/png", "data:image/png;base64,iVBO Rw0K", false},
      {"image/png", "data:image/png;base64,iVBORw0KGgo=\n", false},
  };
  // Counts accepted pastes only, since a refused one must not use up a number: the first is
  // pasted-image.png, the second pasted-image-1.png.
  int stored = 0;
  for (auto const& c : cases) {
    auto result = save_pasted_image(doc, c.mime, c.data_url);
    EXPECT_EQ(bool(result), c.accepted) << c.data_url;
    if (!result) {
      EXPECT_EQ(result.error(), AppError::unsupported_image());
      continue;
    }
    std::string name = stored == 0 ? "pasted-image.png" : "pasted-image-" + std::to_string(stored) + ".png";
    ++stored;
    EXPECT_EQ(result->markdown, "![Pasted image](./trip.assets/" + name + ")");
    EXPECT_EQ(read_file(dir / ("trip.assets/" + name)), png_bytes());
  }
}

TEST_F(LocalImages, PastedEmptyPayloadIsAnEmptyFileAndTypesAreTestedBeforeTheDocument) {
  auto empty = save_pasted_image(doc, "image/gif", "data:image/gif;base64,");
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(*empty->copied_to, dir / "trip.assets/pasted-image.gif");
  EXPECT_EQ(read_file(*empty->copied_to), "");

  // Both the type and the document are wrong here, and the answer is the type's error, not the
  // missing file's.
  auto early = save_pasted_image(dir / "missing.md", "image/tiff", "data:image/tiff;base64,");
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), AppError::unsupported_image());
}

// Generated bytes must decode as the type they claim, unlike pasted ones: png_bytes(), a bare
// signature with filler, is stored when pasted and refused here. The extension follows the type,
// with image/jpeg giving .jpg.
TEST_F(LocalImages, GeneratedImages) {
  auto png = save_generated_image(doc, "image/png", testing::png_image(3, 2), "A cat");
  ASSERT_TRUE(png) << png.error().message();
  EXPECT_EQ(png->markdown, "![A cat](./trip.assets/generated-image.png)");
  auto jpeg = save_generated_image(doc, "image/jpeg", testing::jpeg_image(3, 2), "x");
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->markdown, "![x](./trip.assets/generated-image.jpg)");
  auto webp = save_generated_image(doc, "image/webp", testing::webp_image(3, 2), "x");
  ASSERT_TRUE(webp);
  EXPECT_EQ(webp->markdown, "![x](./trip.assets/generated-image.webp)");

  for (auto const& [mime, bytes] : {std::pair<std::string, std::string>{"image/gif", "GIF89a..."},
                                    {"image/png", "not a png at all"},
                                    {"image/png", ""},
                                    {"image/png", png_bytes()},
                                    {"image/webp", testing::png_image(3, 2)}}) {
    auto refused = save_generated_image(doc, mime, bytes, "x");
    ASSERT_FALSE(refused) << mime;
    EXPECT_EQ(refused.error(), AppError::unsupported_image());
  }
  // list_names sorts, so the order is fixed. Exactly three names means the refused images left
  // nothing, not even a numbered or empty file.
  EXPECT_EQ(list_names(dir / "trip.assets"),
            (std::vector<std::string>{"generated-image.jpg", "generated-image.png", "generated-image.webp"}));
}

}  // namespace
}  // namespace tolv::asset_resolver
