/*
 * Checks, repairs, decodes and rewrites text held as UTF-8 bytes. One strict test of a sequence's
 * length underlies the validation, repair, counting and decoding, and trimming reaches it through
 * next_code_point. Malformed bytes never stop a function: they are replaced, counted or read as
 * U+FFFD, depending on the caller. The ASCII helpers and the HTML and percent functions work byte
 * by byte and do not validate, while JSON quoting repairs its input first. The append_ functions
 * add to the caller's string, and the escaping ones have a wrapper that returns a new string.
 */
#include "support/text.hpp"

namespace tolv::text {

namespace {

// Length of the well-formed sequence starting at text[pos], or 0 when it is not one. Follows the table of
// well-formed byte sequences (Unicode 3.9, D92).
size_t valid_sequence_length(std::string_view s, size_t pos) {
  // Through unsigned char, because a plain char may be signed and bytes from 0x80 up would then
  // turn into huge values.
  auto byte = [&](size_t i) -> unsigned { return static_cast<unsigned char>(s[i]); };
  unsigned b0 = byte(pos);
  size_t left = s.size() - pos;
  if (b0 < 0x80) return 1;
  // Checks the bounds itself, so a sequence cut off by the end of the text gives 0 and nothing
  // past the end is read.
  auto cont = [&](size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return pos + i < s.size() && byte(pos + i) >= lo && byte(pos + i) <= hi;
  };
  // 0xC0 and 0xC1 are left out: they could only encode ASCII in two bytes, an overlong form.
  if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // The second byte has a narrower range after two lead bytes: from 0xA0 after 0xE0, to shut out
    // overlong forms, and up to 0x9F after 0xED, to shut out the surrogates U+D800 to U+DFFF.
    unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    // The same for four bytes: 0xF0 needs at least 0x90 against overlong forms, and 0xF4 at most
    // 0x8F to stay within U+10FFFF.
    unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  // Stray continuation bytes, 0xC0, 0xC1 and 0xF5 upwards cannot start a sequence.
  return 0;
}

// Length of the maximal subpart of an ill-formed sequence at pos (at least 1).
size_t maximal_subpart_length(std::string_view s, size_t pos) {
  auto byte = [&](size_t i) -> unsigned { return static_cast<unsigned char>(s[i]); };
  unsigned b0 = byte(pos);
  size_t need = 0;
  unsigned lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
  else if (b0 >= 0xE0 && b0 <= 0xEF) { need = 2; lo = b0 == 0xE0 ? 0xA0 : 0x80; hi = b0 == 0xED ? 0x9F : 0xBF; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { need = 3; lo = b0 == 0xF0 ? 0x90 : 0x80; hi = b0 == 0xF4 ? 0x8F : 0xBF; }
  else return 1;
  // The lead byte counts, then each following byte that could still continue it. E2 82 41 gives 2,
  // so the "A" survives; ED A0 80 gives 1, because A0 is out of range after ED.
  size_t len = 1;
  for (size_t i = 1; i <= need && pos + i < s.size(); ++i) {
    unsigned b = byte(pos + i);
    unsigned l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
    ++len;
  }
  return len;
}

// Checks nothing: `len` must come from valid_sequence_length for the same position. For E2 82 AC
// the parts are 0x2000, 0x80 and 0x2C, together U+20AC.
char32_t decode_at(std::string_view s, size_t pos, size_t len) {
  auto byte = [&](size_t i) -> char32_t { return static_cast<unsigned char>(s[pos + i]); };
  switch (len) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    // Fast path over ASCII.
    while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
    if (pos == bytes.size()) break;
    size_t len = valid_sequence_length(bytes, pos);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  // Valid text is copied in one piece; the loop below runs only when something needs replacing.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t len = valid_sequence_length(bytes, pos);
    if (len) {
      out.append(bytes.substr(pos, len));
      pos += len;
    } else {
      out.append(kReplacement);
      // One U+FFFD stands for the whole broken piece, not for each of its bytes.
      pos += maximal_subpart_length(bytes, pos);
    }
  }
  return out;
}

// Counts bytes, not replacements: E2 82 41 answers 2, though lossy_utf8 writes one U+FFFD for it.
size_t invalid_utf8_byte_count(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return 0;
  size_t count = 0;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t len = valid_sequence_length(bytes, pos);
    if (len) {
      pos += len;
    } else {
      size_t bad = maximal_subpart_length(bytes, pos);
      count += bad;
      pos += bad;
    }
  }
  return count;
}

// `pos` must lie before the end of the text, since the byte there is read unchecked. A malformed
// byte moves it by one, so a loop always advances; E2 82 therefore reads as two U+FFFD here, where
// lossy_utf8 writes one.
char32_t next_code_point(std::string_view text, size_t& pos) {
  size_t len = valid_sequence_length(text, pos);
  if (len == 0) {
    ++pos;
    return 0xFFFD;
  }
  char32_t cp = decode_at(text, pos, len);
  pos += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values above U+10FFFF have no valid UTF-8 form, so the output stays well formed
  // for any input.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // The lead byte takes the top bits and each later byte six more: U+00E9 becomes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

size_t count_code_points(std::string_view text) {
  size_t count = 0, pos = 0;
  while (pos < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      ++pos;
    } else {
      size_t len = valid_sequence_length(text, pos);
      // Steps as lossy_utf8 does, so the answer equals the number of code points in its output; E2
      // 82 41 counts as 2.
      pos += len ? len : maximal_subpart_length(text, pos);
    }
    ++count;
  }
  return count;
}

// The code points with the Unicode White_Space property. The zero-width space U+200B is not among
// them, nor is U+FFFD, so trimming stops at malformed bytes.
bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_start(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // Decoding moves a copy, so `pos` still points at the first character to keep when the loop
    // ends.
    size_t next = pos;
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  // Walk back from the end, so a long text costs only its trailing white space. A white-space character is a valid
  // sequence whose lead byte is the nearest non-continuation byte before the end, which is where a forward walk
  // would decode it too.
  size_t end = text.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t pos = start;
    char32_t cp = next_code_point(text, pos);
    // The character must end exactly at `end`. For a space followed by a stray 0x80, decoding
    // starts at the space and stops one byte short, so both bytes stay. E3 80 80 decodes to U+3000
    // and is removed whole.
    if (pos != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

// Empty text counts as blank.
bool is_blank(std::string_view text) { return trim_start(text).empty(); }

// Independent of the locale, and bytes from 0x80 up pass unchanged, so UTF-8 sequences stay
// intact.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Letters outside ASCII match only when their bytes are equal.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

bool ascii_iends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && ascii_iequals(text.substr(text.size() - suffix.size()), suffix);
}

// Text between special characters is copied in runs: `start` marks the first byte not yet written.
// The single quote is not escaped, so attribute values need double quotes around them.
void append_escaped_html(std::string& out, std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view rep;
    switch (text[i]) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&quot;"; break;
      default: continue;
    }
    out.append(text.substr(start, i - start));
    out.append(rep);
    start = i + 1;
  }
  out.append(text.substr(start));
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  append_escaped_html(out, text);
  return out;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist; "%4" at the end and "%zz" are kept as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_digit_value(text[i + 1]), lo = hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // With the loop's own step this passes all three bytes, so decoded output is not decoded
        // again: "%2541" gives "%41". The result can hold any byte, including NUL.
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

void append_json_quoted(std::string& out, std::string_view raw) {
  // Declared out here because `text` may point into it until the end of the function.
  std::string fixed;
  std::string_view text = raw;
  if (!is_valid_utf8(raw)) {
    fixed = lossy_utf8(raw);
    text = fixed;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that bytes of multi-byte characters are not taken for control characters.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(start, i - start));
    start = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(text.substr(start));
  out.push_back('"');
}

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_quoted(out, text);
  return out;
}

}  // namespace tolv::text
