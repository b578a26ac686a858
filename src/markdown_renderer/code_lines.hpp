#pragma once
// Where the parser will see code, followed line by line by the body text passes: fences and indented code also
// inside block quotes and list items, and code spans that run over line ends within a paragraph.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markdown_renderer/scan.hpp"

namespace tolv::markdown_renderer {

enum class LineKind {
  kProse,
  kFence,     // inside a fenced code block, or opening one
  kIndented,  // indented code (a tab or four spaces past the line's containers)
};

class CodeScanner {
 public:
  explicit CodeScanner(std::string_view text) : text_(text) {}

  // Classifies the next line of the walk. Lines a pass swallows whole (a comment, a display formula) need not be
  // handed in.
  LineKind classify(TextLine const& line);

  // On a prose line: the end, on this line, of the code span that starts at p, or that the line starts inside
  // of (p 0). take_code_span counts the span as copied, so its rest on the next lines is code too;
  // peek_code_span only looks.
  std::optional<size_t> take_code_span(TextLine const& line, size_t p);
  std::optional<size_t> peek_code_span(TextLine const& line, size_t p);

 private:
  struct Container {
    bool quote = false;
    size_t column = 0;  // list item: the column its content starts at
  };

  std::optional<size_t> span_end(TextLine const& line, size_t p);
  std::optional<size_t> find_span(TextLine const& line, size_t start);
  size_t paragraph_end(TextLine const& line);

  std::string_view text_;
  std::vector<Container> containers_;
  bool fence_open_ = false;
  std::string fence_;
  size_t fence_depth_ = 0;
  bool paragraph_ = false;
  bool table_ = false;  // the lines are table rows: no code span runs from one to the next

  size_t carry_end_ = 0;  // a taken span that runs past its line ends here
  size_t paragraph_end_ = 0;
  bool paragraph_known_ = false;
  std::unordered_map<size_t, size_t> failed_runs_;  // run length -> position from which no closer exists
  size_t last_query_ = std::string_view::npos;
  std::optional<size_t> last_answer_;
};

// The view of one prose line that a pass's scanner uses in place of skip_code_span.
class LineSpans {
 public:
  LineSpans(CodeScanner& scanner, TextLine const& line) : scanner_(scanner), line_(line) {}
  std::optional<size_t> take(size_t p) { return scanner_.take_code_span(line_, p); }
  std::optional<size_t> peek(size_t p) { return scanner_.peek_code_span(line_, p); }

 private:
  CodeScanner& scanner_;
  TextLine const& line_;
};

// The walk of the passes that leave code alone: code lines are copied to `out` unchanged, every other line's
// content goes to prose(content, spans), which writes its own rewrite; line feeds are kept.
template <class F>
void rewrite_prose_lines(std::string_view text, std::string& out, F&& prose) {
  CodeScanner code(text);
  for_each_text_line(text, [&](TextLine const& line) {
    if (code.classify(line) != LineKind::kProse) {
      out.append(line.content);
    } else {
      LineSpans spans(code, line);
      prose(line.content, spans);
    }
    if (line.has_line_feed) out.push_back('\n');
  });
}

}  // namespace tolv::markdown_renderer
