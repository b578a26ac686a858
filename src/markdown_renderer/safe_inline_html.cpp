/*
 * Swaps a small set of inline tags in prose for placeholders made of a prefix, an index into the
 * tag list and a terminator. The stored tag is rebuilt in a fixed spelling instead of copied, so
 * "<KBD >" is kept as "<kbd>". Tags are read one at a time, with no pairing of opening and closing
 * ones. Whatever is not recognised stays in the text for the converter. The caller puts each tag
 * back by its index once the HTML is sanitised.
 */
#include "markdown_renderer/safe_inline_html.hpp"

#include "markdown_renderer/code_lines.hpp"
#include "markdown_renderer/scan.hpp"
#include "markdown_renderer/sentinel.hpp"
#include "support/text.hpp"

namespace tolv::markdown_renderer {

namespace {

// The next occurrence of a byte at or after a position; the positions asked for only grow within a line.
class NextByte {
 public:
  NextByte(std::string_view text, char byte) : text_(text), byte_(byte) {}
  size_t at_or_after(size_t pos) {
    // The last answer holds from the position searched up to the byte found: with a hit at 9 from
    // 2, positions 2 to 9 reuse it and 10 searches again. A miss is remembered too, so a line with
    // many "<" and no ">" is searched once.
    if (!searched_ || pos < from_ || (at_ != std::string_view::npos && at_ < pos)) {
      at_ = text_.find(byte_, pos);
      from_ = pos;
      searched_ = true;
    }
    return at_;
  }

 private:
  std::string_view text_;
  char byte_;
  size_t at_ = std::string_view::npos;
  size_t from_ = 0;
  bool searched_ = false;
};

// Index of the first white-space character, or the size.
size_t first_white_space(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    // next_code_point moves pos past the character, so its start is saved first.
    size_t at = pos;
    if (text::is_white_space(text::next_code_point(s, pos))) return at;
  }
  return s.size();
}

std::optional<std::string> read_tag(std::string_view source_tag) {
  // Expects the tag with both angle brackets, so at least two bytes; "<>" leaves nothing and is
  // refused.
  std::string_view inner = trim_ends(source_tag.substr(1, source_tag.size() - 2));
  if (inner.empty()) return std::nullopt;
  if (inner[0] == '/') {
    std::string_view rest = trim_ends(inner.substr(1));
    // Four letters is the longest closing name in the list, so longer ones are refused before the
    // copy.
    if (rest.size() > 4) return std::nullopt;
    std::string name = text::ascii_lowercase(rest);
    if (name == "u" || name == "kbd" || name == "sup" || name == "sub" || name == "mark" || name == "span") {
      return "</" + name + ">";
    }
    return std::nullopt;
  }
  bool self_closing = false;
  if (inner.ends_with('/')) {
    // "<br/>" and "<br />" both end up as "<br>"; the other names are refused when written with a
    // slash.
    self_closing = true;
    inner = trim_back(inner.substr(0, inner.size() - 1));
  }
  // The longest allowed name is four letters; anything longer is no tag of ours.
  size_t name_end = first_white_space(inner.substr(0, std::min<size_t>(inner.size(), 8)));
  if (name_end == 0 || name_end > 4) return std::nullopt;
  std::string name = text::ascii_lowercase(inner.substr(0, name_end));
  std::string_view attributes = trim_ends(inner.substr(name_end));
  if (name == "br") {
    if (!attributes.empty()) return std::nullopt;
    return std::string("<br>");
  }
  if (name == "u" || name == "kbd" || name == "sup" || name == "sub" || name == "mark") {
    if (self_closing || !attributes.empty()) return std::nullopt;
    return "<" + name + ">";
  }
  if (name == "span") {
    if (self_closing) return std::nullopt;
    if (auto dir = parse_span_dir(attributes)) return span_dir_tag(*dir);
  }
  return std::nullopt;
}

}  // namespace

// Accepts dir only as the sole attribute: "DIR = 'RTL'" gives "rtl", while a further attribute
// after the value gives nothing. The result views a string literal, so it does not depend on the
// input's lifetime.
std::optional<std::string_view> parse_span_dir(std::string_view attributes) {
  std::string_view t = trim_ends(attributes);
  if (t.size() < 3 || !text::ascii_istarts_with(t, "dir")) return std::nullopt;
  t = text::trim_start(t.substr(3));
  if (!t.starts_with('=')) return std::nullopt;
  std::string_view value_text = text::trim_start(t.substr(1));
  std::string_view value;
  if (!value_text.empty() && (value_text[0] == '"' || value_text[0] == '\'')) {
    // Only the same kind of quote that opened the value closes it.
    size_t close = value_text.find(value_text[0], 1);
    if (close == std::string_view::npos) return std::nullopt;
    value = value_text.substr(1, close - 1);
    if (!text::is_blank(value_text.substr(close + 1))) return std::nullopt;
  } else {
    size_t ws = first_white_space(value_text);
    value = value_text.substr(0, ws);
    if (!text::is_blank(value_text.substr(ws))) return std::nullopt;
  }
  std::string word = text::ascii_lowercase(trim_ends(value));
  if (word == "ltr") return "ltr";
  if (word == "rtl") return "rtl";
  if (word == "auto") return "auto";
  return std::nullopt;
}

// Writes the direction unescaped, so it should be one of the words parse_span_dir returns.
std::string span_dir_tag(std::string_view direction) { return "<span dir=\"" + std::string(direction) + "\">"; }

SafeHtmlProtection protect_safe_inline_html(std::string_view text) {
  SafeHtmlProtection result;
  result.prefix = unique_sentinel(kSafeHtmlSentinelPrefix, text);
  if (text.find('<') == std::string_view::npos) {
    result.text.assign(text);
    return result;
  }
  result.text.reserve(text.size());
  std::string& out = result.text;

  rewrite_prose_lines(text, out, [&](std::string_view c, LineSpans& spans) {
    // Made anew for each line, since positions start again at zero.
    NextByte next_gt(c, '>');
    NextByte next_cr(c, '\r');
    size_t p = 0;
    while (p < c.size()) {
      // Spans the scanner reports are copied whole, so a tag shown inside inline code stays text.
      if (auto end = spans.take(p)) {
        out.append(c.substr(p, *end - p));
        p = *end;
        continue;
      }
      if (c[p] == '<' && !is_escaped_at(c, p) && !c.substr(p).starts_with("<!") && !c.substr(p).starts_with("<?")) {
        size_t gt = next_gt.at_or_after(p + 1);
        if (gt != std::string_view::npos) {
          // A carriage return before the ">" leaves the tag in the text.
          size_t cr = next_cr.at_or_after(p);
          bool has_cr = cr != std::string_view::npos && cr < gt;
          std::optional<std::string> tag;
          if (!has_cr) tag = read_tag(c.substr(p, gt - p + 1));
          if (tag) {
            out.append(result.prefix);
            // The number is the list size before the tag is added, hence its index; the first tag
            // gets 0, and a repeated tag gets a new number.
            out.append(std::to_string(result.tags.size()));
            out.push_back(kSentinelTerminator);
            result.tags.push_back(std::move(*tag));
            p = gt + 1;
            continue;
          }
        }
      }
      // Has to move past the current byte even when that is a refused "<", or the loop would not
      // end.
      p = copy_until_any(c, p, "<`", out);
    }
  });
  return result;
}

}  // namespace tolv::markdown_renderer
