// The clipboard commands over a fake clipboard: what is read in which case, the image limits and the PNG.
#include <gtest/gtest.h>
#include <png.h>

#include "file_access/clipboard_commands.hpp"
#include "file_access/clipboard_image.hpp"
#include "support/base64.hpp"

namespace tolv::file_access {
namespace {

// Checks clipboard reading, writing and image encoding against a clipboard held in memory. The
// commands get a FakeClipboard, which answers from its fields and logs each call in asked, so a
// test can compare both the result and the calls that led to it. Image tests go full circle:
// pattern() makes RGBA bytes, the encoder turns them into a data URL, png_of() unwraps the PNG and
// decode_png() reads the pixels back for an exact comparison. Header sizes and HTML fragments are
// checked on hand-built byte strings.
struct FakeClipboard final : ClipboardAccess {
  // No value means that the owner did not say what it holds, which differs from an offer that
  // lists nothing.
  std::optional<ClipboardOffer> offer = ClipboardOffer{};
  std::optional<std::string> text_data, html_data;
  std::optional<ClipboardPixels> image_data;
  bool writes_fail = false;
  std::vector<std::string> asked;  // what was read or written, in order

  std::optional<ClipboardOffer> offers() override {
    asked.push_back("offers");
    return offer;
  }
  std::optional<std::string> text() override {
    asked.push_back("text");
    return text_data;
  }
  std::optional<std::string> html() override {
    asked.push_back("html");
    return html_data;
  }
  std::optional<ClipboardPixels> image() override {
    asked.push_back("image");
    return image_data;
  }
  bool set_text(std::string const& text) override {
    // Logged before the outcome is returned, so a refused write shows up too. The text does not go
    // into text_data, so a later read does not give it back.
    asked.push_back("set_text " + text);
    return !writes_fail;
  }
  bool set_html(std::string const& html, std::string const& text) override {
    asked.push_back("set_html " + html + "|" + text);
    return !writes_fail;
  }
  // Derives the offer from the data, so the two agree; a case where they must differ overwrites
  // the fields afterwards. The log stays as it is, so a test that compares asked after several
  // rounds clears it first.
  void hold(std::optional<std::string> text, std::optional<std::string> html, std::optional<ClipboardPixels> image) {
    offer = ClipboardOffer{text.has_value(), html.has_value(), image.has_value()};
    text_data = std::move(text);
    html_data = std::move(html);
    image_data = std::move(image);
  }
};

ClipboardPixels pattern(uint64_t width, uint64_t height) {
  ClipboardPixels p{width, height, std::string(width * height * 4, '\0')};
  // i * 7 repeats every 256 bytes, which compresses well, and i / 4093 makes the repeats drift.
  // For i = 4093 the sum is 28651 + 1 = 28652, whose low byte is 236.
  for (size_t i = 0; i < p.rgba.size(); ++i) p.rgba[i] = char((i * 7 + i / 4093) & 0xFF);
  return p;
}

// A decode that stops early leaves these defaults; the -1 values match no libpng constant, so the
// comparisons fail.
struct DecodedPng {
  png_uint_32 width = 0, height = 0;
  int color_type = -1, bit_depth = 0, interlace = -1;
  std::string rgba;
  std::vector<std::string> chunks;
};

// Reads the PNG back with libpng, and lists its chunk types.
DecodedPng decode_png(std::string const& png) {
  DecodedPng out;
  // Chunks follow the 8-byte signature: 4 bytes of length (big-endian), 4 of type, the data and 4
  // of checksum, hence the step of 12 + length. IHDR has 13 data bytes, so the second chunk starts
  // at 8 + 25 = 33.
  for (size_t at = 8; at + 8 <= png.size();) {
    uint32_t length = (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
                      (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    std::string type = png.substr(at + 4, 4);
    // A run of one type counts once, because pixel data may be split over several IDAT chunks.
    if (out.chunks.empty() || out.chunks.back() != type) out.chunks.push_back(type);
    at += 12 + length;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return out;
  // The begin call fills in the file's own format, so RGBA has to be set after it; the buffer size
  // below depends on it.
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, the layout that pattern() produces.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) out.rgba.clear();
  out.width = image.width;
  out.height = image.height;
  // The read above converts to 8-bit RGBA and so hides how the file was stored. A second pass with
  // the low-level reader gets the stored color type, depth and interlacing.
  png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(reader);
  struct Source {
    std::string const* data;
    size_t at = 0;
  } source{&png};
  png_set_read_fn(reader, &source, [](png_structp p, png_bytep to, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    std::memcpy(to, s->data->data() + s->at, n);
    s->at += n;
  });
  // Reads the chunks ahead of the pixel data; the getters below need it to have run.
  png_read_info(reader, info);
  out.color_type = png_get_color_type(reader, info);
  out.bit_depth = png_get_bit_depth(reader, info);
  out.interlace = png_get_interlace_type(reader, info);
  png_destroy_read_struct(&reader, &info, nullptr);
  return out;
}

std::string png_of(records::ClipboardImage const& image) {
  std::string const prefix = "data:image/png;base64,";
  EXPECT_EQ(image.mime, "image/png");
  EXPECT_EQ(image.data_url.substr(0, prefix.size()), prefix);
  // Base64 that does not decode becomes an empty string, for which decode_png() returns its
  // defaults.
  return base64::decode(image.data_url.substr(prefix.size())).value_or("");
}

TEST(ClipboardImage, AThousandSquareComesBackAsTheSamePixelsInAPlainRgbaPng) {
  auto pixels = pattern(1000, 1000);
  auto image = encode_clipboard_image(pixels);
  ASSERT_TRUE(image);
  auto png = decode_png(png_of(*image));
  EXPECT_EQ(png.width, 1000u);
  EXPECT_EQ(png.height, 1000u);
  EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_RGBA);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.interlace, PNG_INTERLACE_NONE);
  // The list is exact, so an extra chunk such as gamma or text would fail here.
  EXPECT_EQ(png.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // EXPECT_TRUE keeps a mismatch from printing two strings of 4,000,000 bytes.
  EXPECT_TRUE(png.rgba == pixels.rgba);
  EXPECT_EQ(image->data_url.find_first_of("\r\n"), std::string::npos);
}

TEST(ClipboardImage, APictureThatHardlyCompressesIsStoredAndStillExact) {
  ClipboardPixels noise{300, 200, std::string(300 * 200 * 4, '\0')};
  uint32_t state = 12345;
  // A linear congruential generator that wraps at 32 bits. The top byte is used because the low
  // bits of such a generator repeat in short cycles, which would compress.
  for (auto& c : noise.rgba) c = char((state = state * 1103515245u + 12345u) >> 24);
  auto smooth = encode_clipboard_image(pattern(300, 200));
  auto stored = encode_clipboard_image(noise);
  ASSERT_TRUE(smooth && stored);
  EXPECT_TRUE(decode_png(png_of(*stored)).rgba == noise.rgba);
  EXPECT_GT(png_of(*stored).size(), noise.rgba.size());  // no deflate: the bytes plus the framing
  // 300 x 200 x 4 is 240,000 bytes, so the pattern of the same size must come out under 120,000.
  EXPECT_LT(png_of(*smooth).size(), noise.rgba.size() / 2);
}

TEST(ClipboardImage, LimitsAreInclusiveAndTheBytesMustMatchTheSize) {
  EXPECT_TRUE(encode_clipboard_image(pattern(4096, 4096)));  // exactly 67,108,864 bytes
  // The buffer has the right length for 5000 x 5000 x 4, so only the size limit can refuse it.
  EXPECT_FALSE(encode_clipboard_image(ClipboardPixels{5000, 5000, std::string(100'000'000, '\x7f')}));
  // 10 x 10 pixels need 400 bytes; 401 and 399 are both refused.
  auto plus = pattern(10, 10), minus = pattern(10, 10);
  plus.rgba += 'x';
  minus.rgba.pop_back();
  EXPECT_FALSE(encode_clipboard_image(plus));
  EXPECT_FALSE(encode_clipboard_image(minus));
  EXPECT_FALSE(encode_clipboard_image(ClipboardPixels{0, 0, ""}));
  EXPECT_FALSE(encode_clipboard_image(ClipboardPixels{0, 5, ""}));
  // Sizes past 32 bits, and a product that wraps: refused, never encoded from a truncated size.
  EXPECT_FALSE(encode_clipboard_image(ClipboardPixels{(1ull << 32) + 1, 1, std::string(4, 'a')}));
  // 2^32 times 2^32 is 2^64, which wraps to 0 in 64 bits, so a check on the wrapped product alone
  // would take the picture for a tiny one.
  EXPECT_FALSE(encode_clipboard_image(ClipboardPixels{1ull << 32, 1ull << 32, ""}));
  EXPECT_TRUE(encode_clipboard_image(pattern(1'500'000, 1)));  // wider than libpng's default limit
  EXPECT_TRUE(fits_clipboard_limits({4096, 4096}));
  // One more column adds 4096 x 4 = 16,384 bytes to a size that is exactly at the limit.
  EXPECT_FALSE(fits_clipboard_limits({4097, 4096}));
  EXPECT_FALSE(fits_clipboard_limits({5000, 5000}));
  EXPECT_FALSE(fits_clipboard_limits({1ull << 32, 1}));
}

TEST(ClipboardImage, HeaderSizes) {
  auto png = *encode_png_rgba(3, 2, std::string(24, 'a'));
  EXPECT_EQ(encoded_image_size(png)->width, 3u);
  EXPECT_EQ(encoded_image_size(png)->height, 2u);
  // The lengths are passed because the literals contain zero bytes. After the 14-byte file header
  // come the info header's size, width and height, little-endian; a negative height marks top-down
  // rows and must be reported as positive.
  std::string bmp = "BM" + std::string(12, '\0') + std::string("\x28\0\0\0", 4) + std::string("\x88\x13\0\0", 4) +
                    std::string("\x78\xEC\xFF\xFF", 4);  // 5000 x -5000 (top-down)
  EXPECT_EQ(encoded_image_size(bmp)->width, 5000u);
  EXPECT_EQ(encoded_image_size(bmp)->height, 5000u);
  // The parser has to step over the FF E0 segment, whose length of 4 includes the length bytes
  // themselves, to reach the frame header. That stores height before width: 10 00 is 4096, 0F A0
  // is 4000.
  std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x04xx\xFF\xC2\x00\x11\x08\x10\x00\x0F\xA0", 18);
  EXPECT_EQ(encoded_image_size(jpeg)->width, 4000u);
  EXPECT_EQ(encoded_image_size(jpeg)->height, 4096u);
  EXPECT_FALSE(encoded_image_size("not an image at all, just text"));
  // Twenty bytes end right after the width, before the height.
  EXPECT_FALSE(encoded_image_size(png.substr(0, 20)));
  EXPECT_FALSE(encoded_image_size(jpeg.substr(0, 12)));
}

// Without a start marker followed by an end marker the input comes back whole. Bytes that are not
// UTF-8 give no value, unless a byte order mark announces UTF-16, which is converted; the last
// case is a lone surrogate and is refused.
TEST(ClipboardHtml, TheFragmentBetweenTheMarkersAsText) {
  struct Case {
    std::string bytes;
    std::optional<std::string> html;
  };
  for (Case const& c :
       {Case{"<html><body><!--StartFragment--><b>x</b><!--EndFragment--></body></html>", "<b>x</b>"},
        Case{"<meta charset='utf-8'><p>caf\xC3\xA9</p>", "<meta charset='utf-8'><p>caf\xC3\xA9</p>"},
        Case{"<!--EndFragment-->a<!--StartFragment-->b", "<!--EndFragment-->a<!--StartFragment-->b"},
        Case{"<p>\xFF</p>", std::nullopt}, Case{"", ""},
        Case{std::string("\xFF\xFE<\0p\0>\0\xE9\0", 10), "<p>\xC3\xA9"},
        Case{std::string("\xFF\xFE\x00\xD8", 4), std::nullopt}})
    EXPECT_EQ(html_fragment(c.bytes), c.html) << c.bytes;
}

TEST(ClipboardRead, WhatIsReadInWhichCase) {
  FakeClipboard clip;
  // Text beside an image: the image is never read.
  clip.hold("abc", std::nullopt, pattern(2, 2));
  auto content = read_clipboard_content(clip);
  ASSERT_TRUE(content);
  EXPECT_EQ(*content, (records::ClipboardContent{"abc", std::nullopt, std::nullopt}));
  EXPECT_EQ(clip.asked, (std::vector<std::string>{"offers", "text"}));
  // White space is text too.
  clip.hold(" \n", std::nullopt, pattern(2, 2));
  EXPECT_EQ(read_clipboard_content(clip)->image, std::nullopt);
  // Only an image.
  clip.hold(std::nullopt, std::nullopt, pattern(2, 2));
  content = read_clipboard_content(clip);
  ASSERT_TRUE(content);
  EXPECT_EQ(content->text, "");
  EXPECT_EQ(content->html, std::nullopt);
  ASSERT_TRUE(content->image);
  EXPECT_EQ(decode_png(png_of(*content->image)).rgba, pattern(2, 2).rgba);
  // The text command does not fall back to the image that the content command just delivered.
  EXPECT_EQ(read_clipboard_text(clip).error(), ClipboardError::TextUnavailable);
  // Only an image whose bytes do not match, with no HTML: nothing to give.
  auto bad = pattern(2, 2);
  bad.rgba.pop_back();
  clip.hold(std::nullopt, std::nullopt, bad);
  EXPECT_EQ(read_clipboard_content(clip).error(), ClipboardError::TextUnavailable);
  // Only HTML.
  clip.hold(std::nullopt, "<!--StartFragment--><i>h</i><!--EndFragment-->", std::nullopt);
  EXPECT_EQ(*read_clipboard_content(clip), (records::ClipboardContent{"", "<i>h</i>", std::nullopt}));
  // Empty; text that is not UTF-8; an owner that claims a type but gives nothing.
  clip.hold(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(read_clipboard_content(clip).error(), ClipboardError::TextUnavailable);
  clip.hold("caf\xE9", std::nullopt, std::nullopt);
  EXPECT_EQ(read_clipboard_text(clip).error(), ClipboardError::TextUnavailable);
  EXPECT_EQ(read_clipboard_content(clip).error(), ClipboardError::TextUnavailable);
  // Set by hand, since hold() would have cleared the offer along with the data.
  clip.offer = ClipboardOffer{true, true, true};
  clip.text_data = clip.html_data = std::nullopt;
  clip.image_data = std::nullopt;
  EXPECT_EQ(read_clipboard_content(clip).error(), ClipboardError::TextUnavailable);
  // An owner that never says what it holds is asked nothing more.
  clip.hold("abc", "<b>", pattern(1, 1));
  clip.offer = std::nullopt;
  // Drops the calls of the earlier rounds, so that the log shows one offers call per command and
  // no read after it.
  clip.asked.clear();
  EXPECT_EQ(read_clipboard_content(clip).error(), ClipboardError::TextUnavailable);
  EXPECT_EQ(read_clipboard_text(clip).error(), ClipboardError::TextUnavailable);
  EXPECT_EQ(clip.asked, (std::vector<std::string>{"offers", "offers"}));
  // Plain text read unchanged.
  clip.hold("a\r\nb\xE2\x82\xAC", std::nullopt, std::nullopt);
  EXPECT_EQ(*read_clipboard_text(clip), "a\r\nb\xE2\x82\xAC");
}

TEST(ClipboardWrite, HtmlWithItsTextAndNeverAnImage) {
  FakeClipboard clip;
  records::ClipboardImage image{"image/png", "data:image/png;base64,AAAA"};
  EXPECT_TRUE(write_clipboard_content(clip, {"plain", "", image}));
  EXPECT_TRUE(write_clipboard_content(clip, {"", "<b>b</b>", image}));
  EXPECT_TRUE(write_clipboard_content(clip, {"t", std::nullopt, std::nullopt}));
  EXPECT_TRUE(write_clipboard_text(clip, ""));
  // The image passed to the first two calls leaves no trace, and HTML travels with its text in a
  // single set_html call.
  EXPECT_EQ(clip.asked,
            (std::vector<std::string>{"set_text plain", "set_html <b>b</b>|", "set_text t", "set_text "}));
  // A refused write gives Unavailable through set_text and set_html alike, while the failed reads
  // above give TextUnavailable.
  clip.writes_fail = true;
  EXPECT_EQ(write_clipboard_text(clip, "x").error(), ClipboardError::Unavailable);
  EXPECT_EQ(write_clipboard_content(clip, {"x", "<i>", std::nullopt}).error(), ClipboardError::Unavailable);
  EXPECT_EQ(clipboard_error_text(ClipboardError::Unavailable), "Clipboard is unavailable.");
  EXPECT_EQ(clipboard_error_text(ClipboardError::TextUnavailable), "Clipboard text is unavailable.");
}

}  // namespace
}  // namespace tolv::file_access
