/*
 * Rewrites the character mappings of a ToUnicode CMap so that radicals become the ideographs of
 * the same shape. mended_text_map walks the map with Lexer, unrolls each range into single
 * mappings, and passes every target text through mended_text, which asks ideograph_for about each
 * UTF-16 unit. The output is the text before the first mapping section, new bfchar sections, and
 * the text after the last one. If no target changes, or a section has an unexpected form, the
 * answer is nothing.
 */
#include "pdf_export/pdf_text_map.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

#include "pdf_export/pdf_objects.hpp"

namespace tolv::app_entry::pdf {

namespace {

// Checked before a range is unrolled, since one short line can stand for 65536 mappings.
constexpr std::size_t kMaxMapEntries = 200000;

bool is_keyword(Value const& v, std::string_view word) { return v.kind == Value::Kind::Keyword && v.bytes == word; }

// The ideograph a radical character stands for in text, or the character itself. The printer names a CJK glyph
// by the lowest character its face maps to it, which for many ideographs is the radical of the same shape.
char32_t ideograph_for(char32_t c) {
  // The two Unicode blocks of CJK radicals. Other characters are left alone, because NFKC would
  // also change things such as ligatures and full-width forms.
  if (c < 0x2E80 || c > 0x2FDF) return c;
  UErrorCode error = U_ZERO_ERROR;
  icu::Normalizer2 const* nfkc = icu::Normalizer2::getNFKCInstance(error);
  if (U_FAILURE(error) || !nfkc) return c;
  icu::UnicodeString out = nfkc->normalize(icu::UnicodeString(UChar32(c)), error);
  // A radical without a compatibility mapping comes back as itself, and the caller sees no change.
  if (U_FAILURE(error) || out.countChar32() != 1) return c;
  return char32_t(out.char32At(0));
}

std::string hex(std::string const& bytes) {
  static char const digits[] = "0123456789ABCDEF";
  std::string out = "<";
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out + ">";
}

// UTF-16BE with each radical replaced; nothing when no radical is in it.
std::optional<std::string> mended_text(std::string const& utf16) {
  // Half a UTF-16 unit cannot be read, so such a text is kept as it was.
  if (utf16.size() % 2) return std::nullopt;
  std::u16string units;
  for (std::size_t i = 0; i < utf16.size(); i += 2)
    units += char16_t(static_cast<unsigned char>(utf16[i]) << 8 | static_cast<unsigned char>(utf16[i + 1]));
  bool changed = false;
  // Looking at single units is enough: the radicals take one unit each, and surrogates lie outside
  // their range.
  for (auto& unit : units) {
    char32_t to = ideograph_for(unit);
    // The replacement must also fit in one unit, so the text keeps its length.
    if (to != unit && to <= 0xFFFF && (to < 0xD800 || to > 0xDFFF)) {
      unit = char16_t(to);
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  std::string out;
  for (char16_t unit : units) {
    out += char(unit >> 8);
    out += char(unit & 0xff);
  }
  return out;
}

// Increments a big-endian code by n, within its byte length; false on overflow.
bool advance_code(std::string& code, unsigned n) {
  // Works from the last byte and carries to the left: 00FF plus 1 becomes 0100. FFFF plus 1 leaves
  // a carry and gives false, with code already wrapped to 0000.
  for (std::size_t i = code.size(); i-- > 0 && n;) {
    unsigned v = static_cast<unsigned char>(code[i]) + n;
    code[i] = char(v & 0xff);
    n = v >> 8;
  }
  return n == 0;
}

}  // namespace

// A text map with radicals read as ideographs: the mappings rewritten one by one, the rest kept as it was.
std::optional<std::string> mended_text_map(std::string const& cmap) {
  Lexer lexer(cmap);
  std::vector<std::pair<std::string, std::string>> maps;
  std::size_t first = std::string::npos, last = 0, before = 0, count_at = 0;
  bool changed = false;
  std::vector<Value> pending;
  for (;;) {
    before = lexer.pos();
    auto v = lexer.next();
    if (!v) {
      // Malformed text and the normal end both give no value; only failed() tells them apart.
      if (lexer.failed()) return std::nullopt;
      break;
    }
    if (v->kind == Value::Kind::Number) {
      count_at = before;
      pending.clear();
      continue;
    }
    if (is_keyword(*v, "beginbfchar") || is_keyword(*v, "beginbfrange")) {
      bool range = v->bytes == "beginbfrange";
      if (first == std::string::npos) first = count_at;
      for (;;) {
        auto src = lexer.next();
        if (!src) return std::nullopt;
        // The section must close with the keyword of its own kind; any other keyword fails the
        // string test that follows.
        if (is_keyword(*src, range ? "endbfrange" : "endbfchar")) break;
        if (src->kind != Value::Kind::String) return std::nullopt;
        if (!range) {
          auto dst = lexer.next();
          if (!dst || dst->kind != Value::Kind::String) return std::nullopt;
          auto mended = mended_text(dst->bytes);
          changed = changed || mended.has_value();
          maps.emplace_back(src->bytes, mended ? *mended : dst->bytes);
          continue;
        }
        auto hi = lexer.next();
        auto dst = lexer.next();
        // Both ends need the same length, and at most 4 bytes, to fit the 32-bit numbers built
        // below.
        if (!hi || !dst || hi->kind != Value::Kind::String || hi->bytes.size() != src->bytes.size() ||
            src->bytes.empty() || src->bytes.size() > 4)
          return std::nullopt;
        std::string code = src->bytes;
        unsigned n = 0;
        for (std::size_t i = 0; i < code.size(); ++i) n = n << 8 | static_cast<unsigned char>(hi->bytes[i]);
        unsigned lo = 0;
        for (char c : code) lo = lo << 8 | static_cast<unsigned char>(c);
        // Refuses a reversed range before the unsigned subtraction can wrap.
        if (n < lo || n - lo > 0xFFFF || maps.size() + (n - lo) > kMaxMapEntries) return std::nullopt;
        // Both ends are included. Ranges are unrolled because mended targets need not be
        // consecutive: <0003> <0005> <2F46> becomes 0003 to 65E0, 0004 to 65E5 and 0005 to 66F0.
        for (unsigned k = 0; k <= n - lo; ++k) {
          std::string text;
          if (dst->kind == Value::Kind::Array) {
            // An array gives each code its own text, so it needs an item for every code in the
            // range.
            if (k >= dst->items.size() || dst->items[k].kind != Value::Kind::String) return std::nullopt;
            text = dst->items[k].bytes;
          } else if (dst->kind == Value::Kind::String && !dst->bytes.empty()) {
            text = dst->bytes;
            // Starts from the first text each time and adds k, so 2F46 gives 2F47 for k = 1.
            if (!advance_code(text, k)) return std::nullopt;
          } else {
            return std::nullopt;
          }
          auto mended = mended_text(text);
          changed = changed || mended.has_value();
          maps.emplace_back(code, mended ? *mended : text);
          // No step after the last code, or a range ending at FFFF would count as an overflow.
          if (k < n - lo && !advance_code(code, 1)) return std::nullopt;
        }
      }
      last = lexer.pos();
    }
  }
  if (!changed || first == std::string::npos) return std::nullopt;
  std::string out = cmap.substr(0, first);
  // A CMap section may hold at most 100 mappings, so 250 are written as 100, 100 and 50.
  for (std::size_t i = 0; i < maps.size(); i += 100) {
    std::size_t n = std::min<std::size_t>(100, maps.size() - i);
    out += std::to_string(n) + " beginbfchar\n";
    for (std::size_t k = i; k < i + n; ++k) out += hex(maps[k].first) + " " + hex(maps[k].second) + "\n";
    out += "endbfchar\n";
  }
  out += cmap.substr(last);
  return out;
}

}  // namespace tolv::app_entry::pdf
