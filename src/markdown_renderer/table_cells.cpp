#include "markdown_renderer/table_cells.hpp"

#include <algorithm>
#include <vector>

#include "markdown_renderer/code_lines.hpp"
#include "markdown_renderer/scan.hpp"

namespace tolv::markdown_renderer {

namespace {

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_ascii(std::string_view s) {
  size_t start = 0, end = s.size();
  while (start < end && is_ascii_blank(s[start])) ++start;
  while (end > start && is_ascii_blank(s[end - 1])) --end;
  return s.substr(start, end - start);
}

// Length of the block-quote markers and indentation that start a line.
size_t prefix_length(std::string_view line) {
  size_t pos = 0;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '>')) ++pos;
  return pos;
}

// The row without one leading and one trailing unescaped pipe.
std::string_view row_inner(std::string_view row, bool& had_pipe) {
  std::string_view t = trim_ascii(row);
  had_pipe = false;
  if (!t.empty() && t.front() == '|') {
    t.remove_prefix(1);
    had_pipe = true;
  }
  if (!t.empty() && t.back() == '|' && !is_escaped_at(t, t.size() - 1)) {
    t.remove_suffix(1);
    had_pipe = true;
  }
  return t;
}

}  // namespace

size_t delimiter_row_columns(std::string_view row) {
  bool had_pipe = false;
  std::string_view t = row_inner(row, had_pipe);
  if (t.empty()) return 0;
  size_t columns = 0;
  size_t start = 0;
  while (true) {
    size_t bar = t.find('|', start);
    std::string_view cell = trim_ascii(t.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (!cell.empty() && cell.front() == ':') cell.remove_prefix(1);
    if (!cell.empty() && cell.back() == ':') cell.remove_suffix(1);
    if (cell.empty() || cell.find_first_not_of('-') != std::string_view::npos) return 0;
    ++columns;
    if (bar == std::string_view::npos) break;
    had_pipe = true;
    start = bar + 1;
  }
  return had_pipe ? columns : 0;
}

size_t count_row_cells(std::string_view row) {
  bool had_pipe = false;
  std::string_view t = row_inner(row, had_pipe);
  if (t.empty()) return 0;
  size_t cells = 1;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;  // the escaped character, a pipe among them, splits nothing
    } else if (t[i] == '|') {
      ++cells;
    }
  }
  return cells;
}

std::optional<std::string> cap_padded_table_cells(std::string_view markdown) {
  // A table has at most one column more than its header line has pipes, and pads at most that many cells on
  // every line: with the widest line's pipes and the line count, most documents are done here.
  if (markdown.find('|') == std::string_view::npos) return std::nullopt;
  size_t lines = 0, widest = 0;
  for (size_t pos = 0; pos < markdown.size();) {
    size_t nl = markdown.find('\n', pos);
    size_t end = nl == std::string_view::npos ? markdown.size() : nl;
    widest = std::max(widest, static_cast<size_t>(std::count(markdown.begin() + pos, markdown.begin() + end, '|')));
    ++lines;
    pos = end + 1;
  }
  if (widest + 1 <= kMaxPaddedTableCells / lines) return std::nullopt;

  std::vector<size_t> breaks;  // offsets of the rows that start a paragraph instead
  CodeScanner code(markdown);
  std::string_view previous;
  bool has_previous = false;
  bool in_table = false;
  size_t columns = 0, padded = 0;
  for_each_text_line(markdown, [&](TextLine const& line) {
    LineKind kind = code.classify(line);
    std::string_view body = line.content.substr(prefix_length(line.content));
    bool prose = kind == LineKind::kProse && !trim_ascii(body).empty();
    if (in_table) {
      size_t cells = prose ? count_row_cells(body) : 0;
      if (cells > 0 && padded <= kMaxPaddedTableCells) {
        padded += columns - std::min(columns, cells);
        return;
      }
      if (cells > 0) breaks.push_back(line.offset);
      in_table = false;
    }
    if (prose && has_previous) {
      size_t delimiter = delimiter_row_columns(body);
      if (delimiter > 0 && count_row_cells(previous) == delimiter) {
        in_table = true;
        columns = delimiter;
        padded = 0;
        has_previous = false;
        return;
      }
    }
    has_previous = prose;
    previous = body;
  });
  if (breaks.empty()) return std::nullopt;

  std::string out;
  out.reserve(markdown.size() + breaks.size() * 8);
  size_t pos = 0;
  for (size_t at : breaks) {
    out.append(markdown.substr(pos, at - pos));
    // The blank line keeps the row's block quotes and list indentation, so only the table ends.
    size_t nl = markdown.find('\n', at);
    std::string_view row = markdown.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    out.append(row.substr(0, prefix_length(row)));
    out.push_back('\n');
    pos = at;
  }
  out.append(markdown.substr(pos));
  return out;
}

}  // namespace tolv::markdown_renderer
