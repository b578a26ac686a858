/*
 * Checks that decode_image answers the width and height of a complete PNG, JPEG or WebP and
 * refuses whatever is cut, damaged, mislabelled or too large in its claims. The images come from
 * the fixture generators, and the bad ones are mostly made by cutting or altering a good one, so a
 * signature or header alone is not enough to pass.
 */
#include "asset_resolver/image_decode.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "image_fixtures.hpp"

namespace tolv::asset_resolver {
namespace {

using testing::jpeg_image;
using testing::png_image;
using testing::webp_image;

// A PNG whose header says `width` by `height` over one tiny row of data, with its CRC right: a small file that
// would unpack into a huge picture.
std::string png_claiming(uint32_t width, uint32_t height) {
  // Bytes 0 to 11 are the signature and the IHDR length, 12 to 28 the chunk type and its 13 data
  // bytes, 29 to 32 the CRC. The five bytes from 24 on, bit depth to interlacing, are kept.
  std::string png = png_image(1, 1);
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  std::string ihdr = "IHDR" + be32(width) + be32(height) + png.substr(24, 5);
  // A PNG checksum covers the chunk type and data but not the length, so ihdr starts at "IHDR".
  // With a right CRC, the refusal cannot be put down to a bad checksum.
  uint32_t crc = crc32(0, reinterpret_cast<Bytef const*>(ihdr.data()), uInt(ihdr.size()));
  return png.substr(0, 12) + ihdr + be32(crc) + png.substr(33);
}

// Width and height differ in each case, so swapping them would fail.
TEST(ImageDecode, WholeImagesOfEachKind) {
  struct Case {
    char const* what;
    char const* mime;
    std::string bytes;
    uint32_t width, height;
  } const cases[] = {
      {"png", "image/png", png_image(7, 5), 7, 5},
      {"interlaced png", "image/png", png_image(9, 11, true), 9, 11},
      {"png with a chunk a reader skips", "image/png", png_image(3, 2, false, 5000), 3, 2},
      {"jpeg", "image/jpeg", jpeg_image(17, 9), 17, 9},
      {"progressive jpeg", "image/jpeg", jpeg_image(33, 20, true), 33, 20},
      {"lossy webp", "image/webp", webp_image(21, 13), 21, 13},
      {"lossless webp", "image/webp", webp_image(6, 4, true), 6, 4},
  };
  for (auto const& c : cases) {
    auto size = decode_image(c.mime, c.bytes);
    ASSERT_TRUE(size) << c.what;
    EXPECT_EQ(size->width, c.width) << c.what;
    EXPECT_EQ(size->height, c.height) << c.what;
  }
}

TEST(ImageDecode, WhatIsNotOneWholeImageIsRefused) {
  std::string const png = png_image(40, 30), jpeg = jpeg_image(40, 30), webp = webp_image(40, 30);
  std::string const lossless = webp_image(40, 30, true);
  std::string const png_signature("\x89PNG\r\n\x1a\n", 8);
  // The cuts aim at exact parts: the last 2 bytes of a JPEG are its end marker, the last 12 of a
  // PNG its empty IEND chunk.
  struct Case {
    char const* what;
    char const* mime;
    std::string bytes;
  } const cases[] = {
      {"a png signature before an svg with a script", "image/png",
       png_signature + "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>"},
      {"a png signature before a page", "image/png", png_signature + "<!doctype html><html><body>hi</body></html>"},
      {"a 3-byte jpeg", "image/jpeg", "\xFF\xD8\xFF"},
      {"a jpeg of its first segment", "image/jpeg", jpeg.substr(0, 20)},
      {"a jpeg cut in its image data", "image/jpeg", jpeg.substr(0, jpeg.size() - 40)},
      {"a jpeg without its end", "image/jpeg", jpeg.substr(0, jpeg.size() - 2)},
      {"a png cut in its image data", "image/png", png.substr(0, png.size() - 30)},
      {"a png without its end chunk", "image/png", png.substr(0, png.size() - 12)},
      {"a png with a damaged image chunk", "image/png",
       [&] {
         std::string damaged = png;
         // Image data starts 4 bytes after the "IDAT" name, so this flips one bit in its seventh
         // byte and leaves every length intact.
         damaged[damaged.find("IDAT") + 10] ^= 0x40;
         return damaged;
       }()},
      {"a webp header alone", "image/webp", webp.substr(0, 30)},
      {"a webp cut short", "image/webp", webp.substr(0, webp.size() - 10)},
      {"a lossless webp cut short", "image/webp", lossless.substr(0, lossless.size() - 10)},
      {"a png as a jpeg", "image/jpeg", png},
      {"a jpeg as a webp", "image/webp", jpeg},
      {"a gif", "image/gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00;"},
      {"nothing", "image/png", ""},
      {"a png claiming 20000 by 1", "image/png", png_claiming(20000, 1)},
      {"a png claiming 8192 by 8192", "image/png", png_claiming(8192, 8192)},
  };
  for (auto const& c : cases) EXPECT_FALSE(decode_image(c.mime, c.bytes)) << c.what;
}

}  // namespace
}  // namespace tolv::asset_resolver
