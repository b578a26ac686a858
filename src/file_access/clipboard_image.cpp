/*
 * Turns raw RGBA pixels into a PNG data URL, and reads the size of an encoded PNG, BMP or JPEG
 * from its header bytes without decoding it. The size and the limit test let a caller refuse a
 * picture early; encoding for the clipboard checks the limits again and requires the byte count to
 * match width and height exactly. libpng reports errors by a long jump, so the output string and
 * the sink pointing at it live in the caller of the frame that is jumped back to.
 */
#include "file_access/clipboard_image.hpp"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdlib>
#include <vector>

#include "support/base64.hpp"

namespace tolv::file_access {

namespace {

uint32_t be32(std::string_view b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}
uint32_t le32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8) | (uint32_t(uint8_t(b[at + 2])) << 16) |
         (uint32_t(uint8_t(b[at + 3])) << 24);
}
uint16_t be16(std::string_view b, size_t at) { return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1])); }
uint16_t le16(std::string_view b, size_t at) { return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)); }

std::optional<ImageSize> jpeg_size(std::string_view b) {
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (uint8_t(b[at]) != 0xFF) return std::nullopt;
    uint8_t marker = uint8_t(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers stand alone with no length field, so only their two bytes are skipped.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    uint16_t length = be16(b, at + 2);
    if (length < 2) return std::nullopt;
    // Start-of-frame markers run from C0 to CF, except C4, C8 and CC, which do not carry a picture
    // size.
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) return std::nullopt;
      // After the marker and the two length bytes comes one precision byte, then the height at
      // offset 5 and the width at 7, so the width is read from the later field.
      return ImageSize{be16(b, at + 7), be16(b, at + 5)};
    }
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 ends
    // at 20.
    at += 2 + length;
  }
  return std::nullopt;
}

struct PngSink {
  std::string* out;
  bool failed = false;
};

void png_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  // An exception must not travel through libpng's C frames, so a failed append is only noted here;
  // png_error jumps after the handler has finished.
  try {
    sink->out->append(reinterpret_cast<char const*>(data), length);
  } catch (...) {
    sink->failed = true;
  }
  if (sink->failed) png_error(png, "out of memory");
}
void png_flush(png_structp) {}
void png_quiet(png_structp, png_const_charp) {}
// libpng requires an error handler that does not return; during writing this one lands at the
// setjmp in write_png.
[[noreturn]] void png_fail(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }

// Whether the fast zlib level is worth its time: a sample of rows spread over the picture, compressed the same
// way. Pictures that hardly shrink (photographs of noise, film grain) are stored instead, which is several times
// faster and hardly larger.
bool worth_compressing(uint32_t width, uint32_t height, unsigned char const* rgba) {
  size_t stride = size_t(width) * 4;
  uint32_t rows = height < 32 ? height : 32;
  std::string sample;
  sample.reserve(stride * rows);
  // Rows are taken at even steps over the height: of 100 rows, 32 are sampled, at 0, 3, 6 and so
  // on up to 96.
  for (uint32_t i = 0; i < rows; ++i)
    sample.append(reinterpret_cast<char const*>(rgba + stride * (size_t(height) * i / rows)), stride);
  if (sample.size() < 4096) return true;
  uLongf packed = compressBound(uLong(sample.size()));
  std::string out(packed, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &packed, reinterpret_cast<Bytef const*>(sample.data()),
                uLong(sample.size()), 1) != Z_OK)
    return true;
  // Compression must save more than a quarter: a sample of 8,000 bytes has to pack into fewer than
  // 6,000.
  return packed < sample.size() * 3 / 4;
}

// No C++ object with a destructor lives in this frame between setjmp and the end of libpng's work.
bool write_png(png_structp png, png_infop info, uint32_t width, uint32_t height, unsigned char const* rgba,
               bool compress) {
  if (setjmp(png_jmpbuf(png))) return false;
  // Must come before png_set_IHDR, which checks the sides against these limits; libpng's defaults
  // would refuse a very wide or tall picture.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Encoding is on the command's path: the fastest zlib level with the cheap "up" filter, or no compression.
  png_set_compression_level(png, compress ? 1 : 0);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, compress ? PNG_FILTER_UP : PNG_FILTER_NONE);
  png_write_info(png, info);
  size_t stride = size_t(width) * 4;
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgba + stride * y));
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::optional<ImageSize> encoded_image_size(std::string_view b) {
  if (b.size() >= 24 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) && b.substr(12, 4) == "IHDR")
    return ImageSize{be32(b, 16), be32(b, 20)};
  if (b.size() >= 26 && b.substr(0, 2) == "BM") {
    uint32_t header = le32(b, 14);
    if (header == 12) return ImageSize{le16(b, 18), le16(b, 20)};
    auto width = int32_t(le32(b, 18)), height = int32_t(le32(b, 22));
    // A negative height marks rows stored top down, and its magnitude is the size; INT32_MIN is
    // refused because its negation does not fit an int32_t.
    if (width < 0 || height == INT32_MIN) return std::nullopt;
    return ImageSize{uint64_t(width), uint64_t(height < 0 ? -height : height)};
  }
  if (b.size() >= 4 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8) return jpeg_size(b);
  return std::nullopt;
}

bool fits_clipboard_limits(ImageSize size) {
  // With both sides within 32 bits the product below cannot overflow 64 bits.
  if (size.width > UINT32_MAX || size.height > UINT32_MAX) return false;
  uint64_t pixels = size.width * size.height;
  return pixels <= MAX_CLIPBOARD_IMAGE_PIXELS && pixels * 4 <= MAX_CLIPBOARD_IMAGE_BYTES;
}

std::optional<std::string> encode_png_rgba(uint32_t width, uint32_t height, std::string_view rgba) {
  if (width == 0 || height == 0 || rgba.size() != uint64_t(width) * height * 4) return std::nullopt;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  std::string out;
  PngSink sink{&out};
  bool ok = false;
  if (info) {
    png_set_write_fn(png, &sink, png_write, png_flush);
    auto const* pixels = reinterpret_cast<unsigned char const*>(rgba.data());
    ok = write_png(png, info, width, height, pixels, worth_compressing(width, height, pixels));
  }
  // Reached after success and failure alike, since write_png returns normally in both cases.
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok || sink.failed) return std::nullopt;
  return out;
}

std::optional<records::ClipboardImage> encode_clipboard_image(ClipboardPixels const& pixels) {
  if (pixels.rgba.size() > MAX_CLIPBOARD_IMAGE_BYTES) return std::nullopt;
  // Sizes past 32 bits are refused first, so that the product below is the true one.
  if (pixels.width > UINT32_MAX || pixels.height > UINT32_MAX) return std::nullopt;
  uint64_t count = 0, bytes = 0;
  if (__builtin_mul_overflow(pixels.width, pixels.height, &count) || count > MAX_CLIPBOARD_IMAGE_PIXELS)
    return std::nullopt;
  if (__builtin_mul_overflow(count, uint64_t(4), &bytes) || bytes != pixels.rgba.size()) return std::nullopt;
  auto png = encode_png_rgba(uint32_t(pixels.width), uint32_t(pixels.height), pixels.rgba);
  if (!png) return std::nullopt;
  return records::ClipboardImage{"image/png", "data:image/png;base64," + base64::encode(*png)};
}

}  // namespace tolv::file_access
