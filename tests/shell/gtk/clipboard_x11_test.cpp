// The GTK clipboard against another program (xclip) on a real X server: text, HTML and PNG both ways, and the
// bad inputs: images outside the limits or not what they claim, a large HTML, text that is not UTF-8, an owner
// that sends slowly, one that never stops sending and one that never answers.
#include <gtest/gtest.h>
#include <png.h>

#include "file_access/clipboard_commands.hpp"
#include "file_access/clipboard_image.hpp"
#include "shell/glib_main_thread.hpp"
#include "shell/gtk/gtk_clipboard.hpp"
#include "shell/gtk/silent_owner.hpp"
#include "shell/gtk/slow_owner.hpp"
#include "shell/gtk/x11_fixture.hpp"
#include "support/base64.hpp"

namespace tolv::shell {
namespace {

using file_access::ClipboardError;
using file_access::ClipboardPixels;
using tolv::testing::off_main;
using tolv::testing::xclip_read;
using tolv::testing::XclipOwner;

ClipboardPixels gradient(uint32_t width, uint32_t height) {
  ClipboardPixels p{width, height, std::string(size_t(width) * height * 4, '\0')};
  for (size_t i = 0; i < p.rgba.size(); ++i) p.rgba[i] = char((i % 4 == 3) ? 255 : (i * 13 / 7) & 0xFF);
  return p;
}
std::string png_of(ClipboardPixels const& p) {
  return *file_access::encode_png_rgba(uint32_t(p.width), uint32_t(p.height), p.rgba);
}
std::string decoded_rgba(std::string const& data_url) {
  std::string png = base64::decode(data_url.substr(std::string("data:image/png;base64,").size())).value_or("");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return "";
  image.format = PNG_FORMAT_RGBA;
  std::string out(PNG_IMAGE_SIZE(image), '\0');
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return "";
  return out;
}

struct ClipboardX11 : ::testing::Test {
  GlibMainThreadQueue queue;
  GtkClipboardAccess clipboard{queue};
  Expected<records::ClipboardContent, ClipboardError> content() {
    return off_main([&] { return file_access::read_clipboard_content(clipboard); });
  }
  Expected<std::string, ClipboardError> text() {
    return off_main([&] { return file_access::read_clipboard_text(clipboard); });
  }
  std::string text_or_error() {
    auto got = text();
    return got ? *got : "<" + std::string(file_access::clipboard_error_text(got.error())) + ">";
  }
};

TEST_F(ClipboardX11, TextBothWays) {
  ASSERT_TRUE(file_access::write_clipboard_text(clipboard, "caf\xC3\xA9 \xE2\x82\xAC\nline"));
  EXPECT_EQ(xclip_read("UTF8_STRING"), "caf\xC3\xA9 \xE2\x82\xAC\nline");
  ASSERT_TRUE(file_access::write_clipboard_text(clipboard, ""));
  EXPECT_EQ(xclip_read("UTF8_STRING"), "");
  EXPECT_EQ(text_or_error(), "");  // our own empty text is text
  {
    XclipOwner owner("UTF8_STRING", "from xclip \xE2\x9C\x93");
    ASSERT_TRUE(owner.ready());
    EXPECT_EQ(text_or_error(), "from xclip \xE2\x9C\x93");
    EXPECT_EQ(*content(), (records::ClipboardContent{"from xclip \xE2\x9C\x93", std::nullopt, std::nullopt}));
  }
}

TEST_F(ClipboardX11, HtmlBothWays) {
  records::ClipboardContent rich{"bold", "<b>bold</b> caf\xC3\xA9", std::nullopt};
  ASSERT_TRUE(file_access::write_clipboard_content(clipboard, rich));
  EXPECT_EQ(xclip_read("text/html"), "<b>bold</b> caf\xC3\xA9");
  EXPECT_EQ(xclip_read("UTF8_STRING"), "bold");
  EXPECT_EQ(xclip_read("text/plain;charset=utf-8"), "bold");
  auto back = content();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, rich);
  // HTML with an empty text still offers the HTML; an empty HTML writes the text alone.
  ASSERT_TRUE(file_access::write_clipboard_content(clipboard, {"", "<i>x</i>", std::nullopt}));
  EXPECT_EQ(xclip_read("text/html"), "<i>x</i>");
  ASSERT_TRUE(file_access::write_clipboard_content(clipboard, {"only text", "", std::nullopt}));
  EXPECT_EQ(xclip_read("TARGETS").find("text/html"), std::string::npos);
  {
    XclipOwner owner("text/html", "<html><body><!--StartFragment--><p>p</p><!--EndFragment--></body></html>");
    ASSERT_TRUE(owner.ready());
    EXPECT_EQ(*content(), (records::ClipboardContent{"", "<p>p</p>", std::nullopt}));
    EXPECT_EQ(text().error(), ClipboardError::TextUnavailable);
  }
}

TEST_F(ClipboardX11, PngFromAnotherProgram) {
  auto pixels = gradient(640, 480);
  XclipOwner owner("image/png", png_of(pixels));
  ASSERT_TRUE(owner.ready());
  auto got = content();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text, "");
  EXPECT_EQ(got->html, std::nullopt);
  ASSERT_TRUE(got->image);
  EXPECT_EQ(got->image->mime, "image/png");
  EXPECT_TRUE(decoded_rgba(got->image->data_url) == pixels.rgba);
  EXPECT_EQ(text().error(), ClipboardError::TextUnavailable);
}

TEST_F(ClipboardX11, ImagesAtAndPastTheLimits) {
  {
    XclipOwner owner("image/png", png_of(gradient(4096, 4096)));  // 67,108,864 bytes: inside
    ASSERT_TRUE(owner.ready());
    auto got = content();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->image);
  }
  {
    XclipOwner owner("image/png", *file_access::encode_png_rgba(5000, 5000, std::string(100'000'000, '\0')));
    ASSERT_TRUE(owner.ready());
    EXPECT_EQ(content().error(), ClipboardError::TextUnavailable);
  }
  // A PNG whose header says 0 x 0; bytes that are not the type they claim.
  std::string zero = png_of(gradient(2, 2));
  for (int i = 16; i < 24; ++i) zero[i] = 0;
  for (auto const& [target, bytes] : {std::pair<std::string, std::string>{"image/png", zero},
                                      {"image/png", "this is text, not a picture"},
                                      {"image/jpeg", png_of(gradient(8, 8))},
                                      {"image/bmp", std::string("BM") + std::string(40, '\xff')}}) {
    XclipOwner owner(target, bytes);
    ASSERT_TRUE(owner.ready()) << target;
    EXPECT_EQ(content().error(), ClipboardError::TextUnavailable) << target;
  }
}

TEST_F(ClipboardX11, LargeHtmlAndTextThatIsNotUtf8) {
  std::string big = "<p>" + std::string(50u << 20, 'a') + "</p>";
  {
    XclipOwner owner("text/html", big);
    ASSERT_TRUE(owner.ready());
    auto got = content();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->html == big);
  }
  {
    XclipOwner owner("UTF8_STRING", "caf\xE9 \xFF\xFE");
    ASSERT_TRUE(owner.ready());
    EXPECT_EQ(text().error(), ClipboardError::TextUnavailable);
    EXPECT_EQ(content().error(), ClipboardError::TextUnavailable);
  }
}

// A transfer in parts that lasts longer than the silence bound still arrives whole while the parts keep coming.
TEST_F(ClipboardX11, AnOwnerThatSendsSlowlyIsWaitedFor) {
  ClipboardReadBounds bounds;
  tolv::testing::SlowOwner owner("text/html", 64 << 10, 24, bounds.silence / 12);  // twice the silence in all
  ASSERT_TRUE(owner.ready());
  auto got = content();
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->html == owner.whole()) << got->html.value_or("").size() << " bytes";
}

// An owner that keeps sending for far longer than the total bound: the read ends at the total.
TEST(ClipboardX11Slow, AnOwnerThatNeverStopsSendingMeetsTheTotalBound) {
  GlibMainThreadQueue queue;
  GtkClipboardAccess clipboard(queue, {std::chrono::seconds(3), std::chrono::seconds(4)});
  // 400 parts 100 ms apart: the whole would come after about 40 s.
  tolv::testing::SlowOwner owner("text/html", 1024, 400, std::chrono::milliseconds(100));
  ASSERT_TRUE(owner.ready());
  auto got = off_main([&] { return file_access::read_clipboard_content(clipboard); });
  ASSERT_FALSE(got) << got->html.value_or("").size() << " bytes";
  EXPECT_EQ(got.error(), ClipboardError::TextUnavailable);
}

// An owner on its own X connection that takes the clipboard and never answers a request: the silence ends the
// read, long before the total bound.
TEST(ClipboardX11Silent, AnOwnerThatNeverAnswersGivesTheFailure) {
  GlibMainThreadQueue queue;
  GtkClipboardAccess clipboard(queue, {std::chrono::milliseconds(700), std::chrono::seconds(90)});
  tolv::testing::SilentOwner owner;
  ASSERT_TRUE(owner.ready());
  auto start = std::chrono::steady_clock::now();
  auto got = off_main([&] { return file_access::read_clipboard_content(clipboard); });
  auto text = off_main([&] { return file_access::read_clipboard_text(clipboard); });
  EXPECT_EQ(got.error(), ClipboardError::TextUnavailable);
  EXPECT_EQ(text.error(), ClipboardError::TextUnavailable);
  // Only a guard, short of the 90 s total and of GTK's own 30 s of silence per request: either would mean the
  // silence went unnoticed here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
  // The main loop stayed free meanwhile: a write still works at once.
  EXPECT_TRUE(file_access::write_clipboard_text(clipboard, "mine again"));
  EXPECT_EQ(xclip_read("UTF8_STRING"), "mine again");
}

}  // namespace
}  // namespace tolv::shell
