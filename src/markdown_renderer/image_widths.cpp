/*
 * Carries image widths around the Markdown conversion. Extraction cuts the annotations out of the
 * Markdown and lists the widths; application writes them into the finished img tags. The two are
 * matched by position alone, so an image without a width gets an empty entry, and the order and
 * number of images must stay the same in between.
 */
#include "markdown_renderer/image_widths.hpp"

#include "markdown_renderer/code_lines.hpp"
#include "markdown_renderer/scan.hpp"
#include "support/text.hpp"

namespace tolv::markdown_renderer {

namespace {

constexpr std::string_view kAnnotation = "{width=";

// The first "]" after from that is not made ordinary by a backslash (two backslashes are one ordinary backslash).
size_t find_closing_bracket(std::string_view c, size_t from) {
  for (size_t i = from; i < c.size(); ++i) {
    if (c[i] == '\\') {
      ++i;
      continue;
    }
    if (c[i] == ']') return i;
  }
  return std::string_view::npos;
}

bool has_white_space(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    if (text::is_white_space(text::next_code_point(s, pos))) return true;
  }
  return false;
}

// Percent-encodes white space in a local image path, so "my pic.png" becomes "my%20pic.png". A
// destination in angle brackets, with a listed scheme, without inner white space or without a
// known image extension is copied unchanged. A title is kept that way too: in a.png "x" the text
// after the dot is not a bare extension.
void write_destination(std::string& out, std::string_view destination) {
  std::string_view target = trim_ends(destination);
  if (target.empty() || target[0] == '<') return out.append(destination), void();
  for (std::string_view scheme : {"http://", "https://", "data:", "asset:", "blob:"}) {
    if (text::ascii_istarts_with(target, scheme)) return out.append(destination), void();
  }
  if (!has_white_space(target)) return out.append(destination), void();
  // Fragment and query are cut off for the extension test only; the loop below writes the full
  // target.
  std::string_view path = target.substr(0, target.find('#'));
  path = path.substr(0, path.find('?'));
  size_t dot = path.rfind('.');
  std::string ext = text::ascii_lowercase(dot == std::string_view::npos ? path : path.substr(dot + 1));
  if (ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "gif" && ext != "webp" && ext != "svg") {
    return out.append(destination), void();
  }
  size_t pos = 0;
  while (pos < target.size()) {
    size_t start = pos;
    char32_t cp = text::next_code_point(target, pos);
    if (text::is_white_space(cp)) out.append("%20");
    else out.append(target.substr(start, pos - start));
  }
}

// The width of a valid annotation at pos, and the position after its "}".
std::optional<uint16_t> read_annotation(std::string_view c, size_t pos, size_t& end) {
  if (c.compare(pos, kAnnotation.size(), kAnnotation) != 0) return std::nullopt;
  size_t digits = pos + kAnnotation.size();
  size_t close = c.find('}', digits);
  if (close == std::string_view::npos || close == digits) return std::nullopt;
  // A second brace group directly after the first makes the annotation ordinary text.
  if (close + 1 < c.size() && c[close + 1] == '{') return std::nullopt;
  uint32_t value = 0;
  for (size_t i = digits; i < close; ++i) {
    if (c[i] < '0' || c[i] > '9') return std::nullopt;
    // Growth stops once the value is above 4096, so it reaches 40969 at most and cannot overflow
    // however many digits follow.
    if (value <= 4096) value = value * 10 + static_cast<uint32_t>(c[i] - '0');
  }
  if (value < 64 || value > 4096) return std::nullopt;
  end = close + 1;
  return static_cast<uint16_t>(value);
}

}  // namespace

ImageWidthExtraction extract_image_widths(std::string_view text) {
  ImageWidthExtraction result;
  if (text.find("![") == std::string_view::npos) {
    result.text.assign(text);
    return result;
  }
  result.text.reserve(text.size());
  std::string& out = result.text;

  rewrite_prose_lines(text, out, [&](std::string_view c, LineSpans&) {
    size_t pos = 0;
    while (true) {
      size_t bang = c.find("![", pos);
      if (bang == std::string_view::npos || bang + 2 >= c.size()) break;
      size_t close = find_closing_bracket(c, bang + 2);
      // The rest of the line, from pos on, is copied after the loop.
      if (close == std::string_view::npos) break;
      if (close + 1 >= c.size() || c[close + 1] != '(') {
        out.append(c.substr(pos, close + 1 - pos));
        pos = close + 1;
        continue;
      }
      size_t paren = c.find(')', close + 2);
      if (paren == std::string_view::npos) break;
      // Copies up to and including the opening parenthesis.
      out.append(c.substr(pos, close + 2 - pos));
      write_destination(out, c.substr(close + 2, paren - close - 2));
      size_t end = 0;
      if (auto width = read_annotation(c, paren + 1, end)) {
        out.push_back(')');
        // The annotation is skipped by going on at its end: "![a](b.png){width=300}" leaves
        // "![a](b.png)" and the entry 300.
        result.widths.push_back(width);
        pos = end;
      } else {
        result.widths.push_back(std::nullopt);
        // The closing parenthesis is not written yet; starting there makes the next copy include
        // it.
        pos = paren;
      }
    }
    out.append(c.substr(pos));
  });
  return result;
}

std::string apply_image_widths(std::string_view html, ImageWidths const& widths) {
  std::string out;
  // A three-digit width adds 12 bytes, as in width="300" with its leading space.
  out.reserve(html.size() + 12 * widths.size());
  size_t k = 0;
  size_t pos = 0;
  while (true) {
    size_t img = html.find("<img", pos);
    if (img == std::string_view::npos) break;
    out.append(html.substr(pos, img + 4 - pos));
    size_t gt = html.find('>', img + 4);
    if (gt == std::string_view::npos) {
      pos = img + 4;
      out.append(html.substr(pos));
      return out;
    }
    std::string_view rest = html.substr(img + 4, gt - img - 4);
    // Tags beyond the end of the list, or with an empty entry, stay as they are.
    if (k < widths.size() && widths[k]) {
      std::string attribute = " width=\"" + std::to_string(*widths[k]) + "\"";
      // The attribute has to go before the closing slash, so the slash is cut off and written
      // again after it.
      if (rest.ends_with(" /")) {
        out.append(rest.substr(0, rest.size() - 2)).append(attribute).append(" /");
      } else if (rest.ends_with('/')) {
        out.append(rest.substr(0, rest.size() - 1)).append(attribute).append(" /");
      } else {
        out.append(rest).append(attribute);
      }
    } else {
      out.append(rest);
    }
    out.push_back('>');
    // Counts tags without a width too, which keeps the following ones in step with the list.
    ++k;
    pos = gt + 1;
  }
  out.append(html.substr(pos));
  return out;
}

}  // namespace tolv::markdown_renderer
