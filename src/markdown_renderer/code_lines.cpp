#include "markdown_renderer/code_lines.hpp"

#include "markdown_renderer/table_cells.hpp"
#include "support/text.hpp"

namespace tolv::markdown_renderer {

namespace {

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// text::trim_start, without decoding when the first byte is visible ASCII.
std::string_view trim_start(std::string_view s) {
  if (!s.empty() && static_cast<unsigned char>(s[0]) > 0x20 && static_cast<unsigned char>(s[0]) < 0x80) return s;
  return text::trim_start(s);
}

size_t next_column(char c, size_t column) { return c == '\t' ? (column / 4 + 1) * 4 : column + 1; }

// Indentation of at most three columns from pos; answers the position after it and moves column along.
size_t skip_up_to_three(std::string_view c, size_t pos, size_t& column) {
  size_t start = column;
  while (pos < c.size() && is_space_or_tab(c[pos])) {
    size_t next = next_column(c[pos], column);
    if (next - start > 3) break;
    column = next;
    ++pos;
  }
  return pos;
}

// Length of the list-item marker at pos ("-", "+", "*", or one to nine digits and "." or ")"), when white space
// or the end of the line follows it; 0 for none.
size_t list_marker_length(std::string_view c, size_t pos) {
  if (pos >= c.size()) return 0;
  size_t end = pos;
  if (c[pos] == '-' || c[pos] == '+' || c[pos] == '*') {
    end = pos + 1;
  } else {
    while (end < c.size() && end - pos < 9 && c[end] >= '0' && c[end] <= '9') ++end;
    if (end == pos || end >= c.size() || (c[end] != '.' && c[end] != ')')) return 0;
    ++end;
  }
  if (end < c.size() && !is_space_or_tab(c[end]) && c[end] != '\r') return 0;
  return end - pos;
}

bool is_atx_heading(std::string_view t) {
  size_t n = t.find_first_not_of('#');
  if (n == std::string_view::npos) n = t.size();
  if (n == 0 || n > 6) return false;
  return n == t.size() || is_space_or_tab(t[n]) || t[n] == '\r';
}

// After the line's leading white space: something that ends a paragraph instead of continuing it.
bool interrupts_paragraph(std::string_view t) {
  if (t.empty()) return true;
  if (t[0] == '>' || parse_fence_opener(t) || is_atx_heading(t)) return true;
  size_t m = list_marker_length(t, 0);
  if (m == 0) return false;
  // An ordered item interrupts a paragraph only when it starts at 1, as in the parser.
  return m == 1 || t.substr(0, m - 1) == "1";
}

// A line's text past its block-quote markers and indentation, for the paragraph-end look-ahead.
std::string_view strip_quote_markers(std::string_view line) {
  size_t pos = 0;
  while (pos < line.size() && (is_space_or_tab(line[pos]) || line[pos] == '>')) ++pos;
  return line.substr(pos);
}

}  // namespace

LineKind CodeScanner::classify(TextLine const& line) {
  std::string_view c = line.content;
  size_t pos = 0, column = 0, matched = 0;
  // The line is blank from `blank_from` on; found once, so deep nesting costs no walk per container.
  size_t blank_from = c.size();
  while (blank_from > 0 && (is_space_or_tab(c[blank_from - 1]) || c[blank_from - 1] == '\r')) --blank_from;
  for (Container const& container : containers_) {
    if (container.quote) {
      size_t col = column;
      size_t p = skip_up_to_three(c, pos, col);
      if (p >= c.size() || c[p] != '>') break;
      pos = p + 1;
      column = col + 1;
      if (pos < c.size() && is_space_or_tab(c[pos])) {
        column = next_column(c[pos], column);
        ++pos;
      }
    } else {
      if (pos >= blank_from) {
        ++matched;
        continue;  // a blank line keeps a list item open
      }
      size_t col = column, p = pos;
      while (p < c.size() && col < container.column && is_space_or_tab(c[p])) col = next_column(c[p++], col);
      if (col < container.column) break;
      pos = p;
      column = col;
    }
    ++matched;
  }

  std::string_view rest = c.substr(pos);
  if (fence_open_) {
    table_ = false;
    if (matched >= fence_depth_) {
      if (is_closing_fence(trim_start(rest), fence_)) fence_open_ = false;
      return LineKind::kFence;
    }
    // The container that held the fence ended, and the fence with it.
    fence_open_ = false;
    paragraph_ = false;
    containers_.resize(matched);
  } else if (matched < containers_.size()) {
    // A paragraph line may go on without its containers' markers.
    if (paragraph_ && !interrupts_paragraph(trim_start(rest))) return LineKind::kProse;
    containers_.resize(matched);
  }

  // Containers opened on this line.
  while (true) {
    size_t col = column;
    size_t p = skip_up_to_three(c, pos, col);
    if (p < c.size() && c[p] == '>') {
      containers_.push_back({true, 0});
      pos = p + 1;
      column = col + 1;
      if (pos < c.size() && is_space_or_tab(c[pos])) {
        column = next_column(c[pos], column);
        ++pos;
      }
      paragraph_ = false;
      continue;
    }
    size_t m = list_marker_length(c, p);
    if (m == 0) break;
    size_t after = p + m, after_col = col + m;
    size_t q = after, q_col = after_col;
    while (q < c.size() && is_space_or_tab(c[q])) q_col = next_column(c[q++], q_col);
    if (q >= c.size() || c[q] == '\r' || q_col - after_col > 4) {
      // An empty item, or one whose content is indented code: the content column is one past the marker.
      containers_.push_back({false, after_col + 1});
      pos = after < c.size() ? after + 1 : after;
      column = after_col + 1;
    } else {
      containers_.push_back({false, q_col});
      pos = q;
      column = q_col;
    }
    paragraph_ = false;
  }

  rest = c.substr(pos);
  std::string_view trimmed = trim_start(rest);
  bool was_paragraph = paragraph_;
  table_ = table_ && !trimmed.empty();
  if (auto fence = parse_fence_opener(trimmed)) {
    fence_.assign(*fence);
    fence_open_ = true;
    fence_depth_ = containers_.size();
    paragraph_ = false;
    return LineKind::kFence;
  }
  if (is_indented_code_line(rest)) {
    paragraph_ = false;
    return LineKind::kIndented;
  }
  paragraph_ = !trimmed.empty() && !is_atx_heading(trimmed);
  if (was_paragraph && paragraph_ && !table_ && delimiter_row_columns(trimmed) > 0) table_ = true;
  return LineKind::kProse;
}

size_t CodeScanner::paragraph_end(TextLine const& line) {
  if (paragraph_known_ && line.offset < paragraph_end_) return paragraph_end_;
  paragraph_known_ = true;
  failed_runs_.clear();
  last_query_ = std::string_view::npos;
  size_t end = line.offset + line.content.size();
  // A heading and a table row are one line each; a paragraph runs on to the line that ends it, or to the line
  // before a table's header.
  if (!table_ && !is_atx_heading(trim_start(strip_quote_markers(line.content)))) {
    size_t before = end;  // the end of the line before the last one taken
    while (end < text_.size()) {
      size_t start = end + 1;
      if (start >= text_.size()) break;
      size_t nl = text_.find('\n', start);
      size_t stop = nl == std::string_view::npos ? text_.size() : nl;
      std::string_view next = trim_start(strip_quote_markers(text_.substr(start, stop - start)));
      if (delimiter_row_columns(next) > 0) {
        if (before != end) end = before;  // the last line taken heads a table
        break;
      }
      if (interrupts_paragraph(next)) break;
      before = end;
      end = stop;
    }
  }
  paragraph_end_ = end;
  return end;
}

std::optional<size_t> CodeScanner::find_span(TextLine const& line, size_t start) {
  if (start >= text_.size() || text_[start] != '`') return std::nullopt;
  if (start > 0 && text_[start - 1] == '`') {
    // Inside a run only when the run's first backtick is escaped and this is the one after it.
    size_t first = start - 1;
    bool run_start = first == 0 || text_[first - 1] != '`';
    if (!run_start || !is_escaped_at(text_, first)) return std::nullopt;
  } else if (is_escaped_at(text_, start)) {
    return std::nullopt;
  }
  size_t run_end = text_.find_first_not_of('`', start);
  if (run_end == std::string_view::npos) run_end = text_.size();
  size_t n = run_end - start;
  size_t limit = paragraph_end(line);
  auto failed = failed_runs_.find(n);
  if (failed != failed_runs_.end() && failed->second <= run_end) return std::nullopt;
  // The closer is the next run of exactly the same length; backslashes do nothing inside a code span.
  size_t q = run_end;
  while (true) {
    q = text_.find('`', q);
    if (q == std::string_view::npos || q >= limit) break;
    size_t e = text_.find_first_not_of('`', q);
    if (e == std::string_view::npos) e = text_.size();
    if (e - q == n) return e;
    q = e;
  }
  failed_runs_[n] = failed == failed_runs_.end() ? run_end : std::min(failed->second, run_end);
  return std::nullopt;
}

std::optional<size_t> CodeScanner::span_end(TextLine const& line, size_t p) {
  if (p == 0 && carry_end_ > line.offset) return carry_end_;
  size_t at = line.offset + p;
  if (at != last_query_) {
    last_query_ = at;
    last_answer_ = find_span(line, at);
  }
  return last_answer_;
}

std::optional<size_t> CodeScanner::take_code_span(TextLine const& line, size_t p) {
  auto end = span_end(line, p);
  if (!end) return std::nullopt;
  size_t line_end = line.offset + line.content.size();
  if (*end > line_end) {
    carry_end_ = *end;
    return line.content.size();
  }
  return *end - line.offset;
}

std::optional<size_t> CodeScanner::peek_code_span(TextLine const& line, size_t p) {
  auto end = span_end(line, p);
  if (!end) return std::nullopt;
  size_t line_end = line.offset + line.content.size();
  return std::min(*end, line_end) - line.offset;
}

}  // namespace tolv::markdown_renderer
