#include "markdown_renderer/html_comments.hpp"

#include "markdown_renderer/code_lines.hpp"
#include "markdown_renderer/scan.hpp"

namespace tolv::markdown_renderer {

namespace {

constexpr std::string_view kOpen = "<!--";
constexpr std::string_view kClose = "-->";

// The next "-->" at or after a position of the whole text; the positions asked for only grow, so the search
// result is reused until it falls behind.
class CloserFinder {
 public:
  explicit CloserFinder(std::string_view text) : text_(text) {}
  size_t at_or_after(size_t pos) {
    if (!searched_ || (cached_ != std::string_view::npos && cached_ < pos) || pos < from_) {
      cached_ = text_.find(kClose, pos);
      from_ = pos;
      searched_ = true;
    }
    return cached_;
  }

 private:
  std::string_view text_;
  size_t cached_ = std::string_view::npos;
  size_t from_ = 0;
  bool searched_ = false;
};

}  // namespace

std::string strip_html_comments(std::string_view text) {
  if (text.find(kOpen) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  CodeScanner code(text);
  CloserFinder closer(text);
  bool in_comment = false;

  auto scan = [&](TextLine const& line) {
    std::string_view c = line.content;
    LineSpans spans(code, line);
    size_t line_end = line.offset + c.size();
    size_t p = 0;
    while (p < c.size()) {
      if (in_comment) {
        size_t close = closer.at_or_after(line.offset + p);
        if (close == std::string_view::npos || close + kClose.size() > line_end) return;
        p = close + kClose.size() - line.offset;
        in_comment = false;
        continue;
      }
      if (auto end = spans.take(p)) {
        out.append(c.substr(p, *end - p));
        p = *end;
        continue;
      }
      if (c.compare(p, kOpen.size(), kOpen) == 0) {
        if (is_escaped_at(c, p)) {
          out.push_back('<');
          ++p;
          continue;
        }
        size_t close = closer.at_or_after(line.offset + p + kOpen.size());
        if (close != std::string_view::npos && close + kClose.size() <= line_end) {
          p = close + kClose.size() - line.offset;
        } else if (close != std::string_view::npos) {
          in_comment = true;
          return;
        } else {
          out.append("&lt;!--");
          p += kOpen.size();
        }
        continue;
      }
      size_t next = find_any(c, p + 1, "<`");
      if (next == std::string_view::npos) next = c.size();
      out.append(c.substr(p, next - p));
      p = next;
    }
  };

  // A comment opens only on a prose line, so no fence is open while one is; the lines it covers are not code.
  for_each_text_line(text, [&](TextLine const& line) {
    if (in_comment && !line.content.empty()) {
      scan(line);
      // A line the comment covers whole is an empty line to the parser.
      if (in_comment) code.classify(TextLine{{}, line.has_line_feed, line.offset});
    } else if (code.classify(line) != LineKind::kProse) {
      out.append(line.content);
    } else if (!line.content.empty()) {
      scan(line);
    }
    if (line.has_line_feed) out.push_back('\n');
  });
  return out;
}

}  // namespace tolv::markdown_renderer
