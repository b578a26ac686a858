/*
 * Checks the hashing, UTF-8, text, Base64 and error message helpers with fixed inputs and exact
 * outputs, without touching files. Bytes outside ASCII are written as hex escapes, so the results
 * do not depend on the encoding of the source. Malformed input is covered beside the normal cases,
 * because these helpers differ in whether they repair it, keep it or refuse it.
 */
#include <gtest/gtest.h>

#include "support/app_error.hpp"
#include "support/base64.hpp"
#include "support/sha256.hpp"
#include "support/text.hpp"

using namespace tolv;

TEST(ShortHash, IsIdPlusFifteenHexDigits) {
  // The 15 digits are the start of the full SHA-256 checked at the end of this test.
  EXPECT_EQ(short_hash("abc"), "id-ba7816bf8f01cfe");
  EXPECT_EQ(short_hash("").size(), 18u);
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A broken sequence that began correctly becomes one U+FFFD, so the cut-off E2 82 gives one. Bytes
// that cannot continue what came before are replaced one by one, as in the surrogate ED A0 80,
// which gives three. Literals such as "a\xFF" "b" are split because a hex escape would swallow the
// b as another digit.
TEST(Utf8, LossyDecodingReplacesMaximalSubparts) {
  // `replaced`: how many bytes of the input became U+FFFD.
  struct Case { std::string in, out; size_t replaced; } cases[] = {
      {"plain", "plain", 0},
      {"caf\xC3\xA9", "caf\xC3\xA9", 0},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", 1},
      {"\xE2\x82", "\xEF\xBF\xBD", 2},                            // truncated 3-byte sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3},  // encoded surrogate: one per byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", 2},                // overlong
      {std::string("a\0b", 3), std::string("a\0b", 3), 0},
      {"Caf\xE9 \xE2\x82 ok \xFF\xFE", "Caf\xEF\xBF\xBD \xEF\xBF\xBD ok \xEF\xBF\xBD\xEF\xBF\xBD", 5},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(text::lossy_utf8(c.in), c.out) << c.in;
    // Text is valid exactly when the lossy decoding leaves it unchanged.
    EXPECT_EQ(text::is_valid_utf8(c.in), c.in == c.out);
    // Counts input bytes, not replacement marks: the last case has 1 + 2 + 2 = 5 bad bytes but
    // only four marks.
    EXPECT_EQ(text::invalid_utf8_byte_count(c.in), c.replaced) << c.in;
  }
}

TEST(Text, WhiteSpaceTrimAndBlank) {
  EXPECT_EQ(text::trim("\xE3\x80\x80 hi\t\xC2\xA0"), "hi");  // ideographic space, NBSP
  // Malformed tails: only a whole white-space character goes.
  std::pair<std::string_view, std::string_view> tails[] = {
      {"hi\xC2\xC2\x85", "hi\xC2"}, {"hi\x85", "hi\x85"},         {"hi\xC2\x80\x85", "hi\xC2\x80\x85"},
      {"\x85\x80\xA0 ", "\x85\x80\xA0"},  {"\xE2\x80\xA8\xE2\x80", "\xE2\x80\xA8\xE2\x80"}, {" \t", ""}};
  // Trimming steps back over whole characters. In the first case C2 85 is a white-space character
  // and goes, leaving the stray C2. A lone 85 is no character and stops the trim, and so does the
  // cut-off E2 80 that follows a real line separator.
  for (auto const& [in, out] : tails) EXPECT_EQ(text::trim_end(in), out) << in;
  EXPECT_TRUE(text::is_blank(" \n\xE2\x80\xA8"));
  EXPECT_FALSE(text::is_blank("\xE2\x80\x8B"));  // zero-width space is not White_Space
  // One, two and four bytes make 7 bytes but 3 code points.
  EXPECT_EQ(text::count_code_points("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
}

TEST(Text, EscapeHtmlKeepsApostrophe) {
  // An entity already in the input is escaped again, so the reader sees the original text and not
  // what it stands for.
  EXPECT_EQ(text::escape_html("<a href=\"x\">&amp;'</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;amp;'&lt;/a&gt;");
}

TEST(Text, PercentDecode) {
  // An escape without two hex digits is kept as written, and decoding goes on after it, as the 41
  // that becomes A below shows.
  EXPECT_EQ(text::percent_decode("a%20b%2"), "a b%2");
  EXPECT_EQ(text::percent_decode("%zz%41"), "%zzA");
}

TEST(Text, JsonQuote) {
  // Quotes, backslashes and control characters are escaped; valid UTF-8 and the slash pass
  // unchanged.
  EXPECT_EQ(text::json_quote("a\"\\\n\x01\xC3\xA9/"), "\"a\\\"\\\\\\n\\u0001\xC3\xA9/\"");
  // A bad byte is replaced first, so the result is always valid UTF-8, as JSON needs.
  EXPECT_EQ(text::json_quote("\xFF"), "\"\xEF\xBF\xBD\"");
}

TEST(Base64, StrictStandardAndUrl) {
  EXPECT_EQ(base64::encode("hello"), "aGVsbG8=");
  // The 16 bits split into 62, 63 and 60 after two zero bits are added, which gives these three
  // characters. The URL form writes no padding.
  EXPECT_EQ(base64::encode_url("\xFB\xFF"), "-_8");
  EXPECT_EQ(base64::decode("aGVsbG8="), "hello");
  EXPECT_EQ(base64::decode(""), "");
  // Refused in turn: missing padding, too much padding, a blank, leftover bits that are not zero
  // (9 is 61, binary 111101, where the last two must be 0), too few characters, and the URL
  // alphabet.
  for (char const* bad : {"aGVsbG8", "aGVsbG8==", "aGVs bG8=", "aGVsbG9=", "a===", "-_8="})
    EXPECT_FALSE(base64::decode(bad).has_value()) << bad;
  EXPECT_EQ(base64::decode_url("-_8"), "\xFB\xFF");
  // The URL decoder is as strict the other way: it takes neither padding nor the standard
  // alphabet.
  EXPECT_FALSE(base64::decode_url("-_8=").has_value());
  EXPECT_FALSE(base64::decode_url("+/8").has_value());
}

TEST(AppError, MessagesAndIpcForm) {
  struct Case { AppError e; std::string text; } cases[] = {
      {AppError::unsupported_document(), "path is not a supported Markdown file"},
      {AppError::missing_document_path(), "document path is required"},
      {AppError::io("target path already exists"), "file operation failed: target path already exists"},
      {AppError::app_data_unavailable(), "app data path is unavailable"},
      {AppError::unsupported_image(), "unsupported image type"},
      {AppError::outside_document_folder(), "linked document must stay inside the current document folder"},
      {AppError::read_only(), "document is read only"},
      {AppError::export_target_is_source(), "export path must be different from the current document"},
      {AppError::ai_unavailable("Zarn sign-in is required."), "AI is unavailable: Zarn sign-in is required."},
      {AppError::font_discovery("no fonts"), "font discovery failed: no fonts"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(c.e.message(), c.text);
    // The other side receives the message as one quoted JSON string and not as an object.
    EXPECT_EQ(c.e.to_ipc_error(), text::json_quote(c.text));
  }
  EXPECT_EQ(AppError::io_errno(2).message(), "file operation failed: No such file or directory (os error 2)");
}
