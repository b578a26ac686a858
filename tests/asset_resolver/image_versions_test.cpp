#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "asset_resolver/local_sources.hpp"
#include "fs_fixture.hpp"
#include "support/base64.hpp"

namespace tolv::asset_resolver {
namespace {

using testing::TempDir;

struct timespec mtime_of(std::string const& path) {
  struct stat s {};
  ::stat(path.c_str(), &s);
  return s.st_mtim;
}

void set_mtime(std::string const& path, struct timespec when) {
  struct timespec times[2] = {{0, UTIME_OMIT}, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The bytes of the image the rendered tag carries.
std::string rendered_bytes(std::string const& doc) {
  std::string html = "<p><img src=\"pic.png\"></p>";
  inline_local_images_in_html(html, doc);
  std::string const prefix = "<p><img src=\"data:image/png;base64,";
  if (!html.starts_with(prefix)) return "(not inlined) " + html;
  auto bytes = base64::decode(html.substr(prefix.size(), html.find('"', prefix.size()) - prefix.size()));
  return bytes ? std::string(bytes->begin(), bytes->end()) : "(bad base64)";
}

// Each step rewrites the image in place; whether the next render sees the new bytes depends only on whether the
// file's version (size, modification time) changed. New bytes under an old version prove the file was not read.
TEST(ImageVersions, RenderReadsAnImageOncePerFileVersion) {
  TempDir dir;
  std::string doc = dir.write("doc.md", "x");
  std::string pic = dir.write("pic.png", "first");
  struct timespec const first = mtime_of(pic);
  EXPECT_EQ(rendered_bytes(doc), "first");

  struct Step {
    char const* bytes;
    long mtime_shift_s;  // from the first version's time; 0 keeps it
    char const* expected;
  } const steps[] = {
      {"fifth", 0, "first"},    // same size and time: the kept image, the file is not read again
      {"fifth", 0, "first"},    // and again on a third render
      {"sixth!", 0, "sixth!"},  // the size changed
      {"other!", 0, "sixth!"},  // unchanged again
      {"later!", 5, "later!"},  // same size, newer time
      {"older!", -5, "older!"}, // same size, time set back
  };
  for (auto const& step : steps) {
    dir.write("pic.png", step.bytes);
    set_mtime(pic, {first.tv_sec + step.mtime_shift_s, first.tv_nsec});
    EXPECT_EQ(rendered_bytes(doc), step.expected) << "after writing " << step.bytes;
  }
}

TEST(ImageVersions, AFileReplacedUnderTheSameNameIsReadAgain) {
  TempDir dir;
  std::string doc = dir.write("doc.md", "x");
  std::string pic = dir.write("pic.png", "first");
  struct timespec const first = mtime_of(pic);
  EXPECT_EQ(rendered_bytes(doc), "first");
  // Another file moved over it with the same size and time (a copy keeping times): a new version all the same.
  std::string other = dir.write("other.png", "other");
  set_mtime(other, first);
  ASSERT_EQ(::rename(other.c_str(), pic.c_str()), 0);
  EXPECT_EQ(rendered_bytes(doc), "other");
  ASSERT_EQ(::unlink(pic.c_str()), 0);
  EXPECT_EQ(rendered_bytes(doc), "(not inlined) <p><img src=\"pic.png\"></p>");
}

}  // namespace
}  // namespace tolv::asset_resolver
