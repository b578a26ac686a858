#pragma once
// Text helpers shared by every area: UTF-8 decoding, Unicode white space, code points, ASCII case, HTML escaping.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolv::text {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Well-formed UTF-8 is answered unchanged; each maximal invalid subsequence becomes U+FFFD (the WHATWG/Unicode
// "substitution of maximal subparts" rule, as browsers decode).
std::string lossy_utf8(std::string_view bytes);
// How many bytes lossy_utf8 replaces: those of its maximal invalid subsequences (0 for well-formed UTF-8).
size_t invalid_utf8_byte_count(std::string_view bytes);

// Decodes the code point at `pos` of valid UTF-8 and advances `pos`; answers U+FFFD and advances one byte on an
// invalid sequence.
char32_t next_code_point(std::string_view text, size_t& pos);

// Appends the UTF-8 form of a code point (a surrogate or an out-of-range value becomes U+FFFD).
void append_utf8(std::string& out, char32_t cp);

// Number of code points of (lossily decoded) text.
size_t count_code_points(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t cp);
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// Empty or white space only.
bool is_blank(std::string_view text);

char ascii_lower(char c);
std::string ascii_lowercase(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
bool ascii_istarts_with(std::string_view text, std::string_view prefix);
bool ascii_iends_with(std::string_view text, std::string_view suffix);

// Escapes & < > and the double quote; the apostrophe stays as it is.
std::string escape_html(std::string_view text);
void append_escaped_html(std::string& out, std::string_view text);

// 0-15 for a hexadecimal digit of either case, -1 for anything else.
int hex_digit_value(char c);

// Percent-decoding of %XX sequences into bytes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace tolv::text

namespace tolv::text {
// A JSON string literal for UTF-8 text (invalid bytes become U+FFFD; control characters as \uXXXX or short
// escapes; "/" and non-ASCII stay as they are).
std::string json_quote(std::string_view text);
void append_json_quoted(std::string& out, std::string_view text);
}  // namespace tolv::text
