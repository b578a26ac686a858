/*
 * Answers small questions about Markdown text without changing it: fence runs, backslash escapes,
 * backtick spans and the code points around a byte position. The views and offsets it returns
 * point into the caller's text, so they live no longer than that text. FenceTracker joins the two
 * fence tests into state kept between lines, so a pass must feed it its lines in order.
 */
#include "markdown_renderer/scan.hpp"

#include "support/text.hpp"

namespace tolv::markdown_renderer {

std::optional<std::string_view> parse_fence_opener(std::string_view line) {
  if (line.empty() || (line[0] != '`' && line[0] != '~')) return std::nullopt;
  size_t n = line.find_first_not_of(line[0]);
  if (n == std::string_view::npos) n = line.size();
  if (n < 3) return std::nullopt;
  return line.substr(0, n);
}

bool is_closing_fence(std::string_view line, std::string_view fence) {
  if (fence.empty() || !line.starts_with(fence)) return false;
  // Measured afresh because the closing run may be longer than the opener: four backticks close a
  // fence of three, but three followed by "js" do not.
  size_t n = line.find_first_not_of(fence[0]);
  if (n == std::string_view::npos) return true;
  return text::is_blank(line.substr(n));
}

bool is_escaped_at(std::string_view text, size_t pos) {
  if (pos == 0 || pos > text.size()) return false;
  size_t count = 0;
  while (count < pos && text[pos - 1 - count] == '\\') ++count;
  // Backslashes pair up, so two before pos leave it unescaped and three escape it.
  return count % 2 == 1;
}

std::optional<size_t> skip_code_span(std::string_view text, size_t pos) {
  if (pos >= text.size() || text[pos] != '`') return std::nullopt;
  size_t end = text.find_first_not_of('`', pos);
  if (end == std::string_view::npos) end = text.size();
  size_t n = end - pos;
  size_t found = text.find(text.substr(pos, n), end);
  if (found == std::string_view::npos) return std::nullopt;
  return found + n;
}

std::string escape_html(std::string_view text) { return text::escape_html(text); }

// Needs pos of at least 1, which trim_back ensures by stopping at 0.
char32_t code_point_before(std::string_view text, size_t pos, size_t* start_out) {
  size_t start = pos;
  // Step back over at most three continuation bytes to a lead byte.
  size_t limit = pos >= 4 ? pos - 4 : 0;
  while (start > limit) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  size_t p = start;
  char32_t cp = text::next_code_point(text, p);
  // With bytes C3 A9 A9 and pos 3, the walk back reaches C3 but decoding ends at 2, so the last
  // byte is taken alone.
  if (p != pos) {
    // Not one sequence ending at pos: the last byte stands alone.
    start = pos - 1;
    p = start;
    cp = text::next_code_point(text, p);
    if (p != pos) cp = 0xFFFD;
  }
  if (start_out) *start_out = start;
  return cp;
}

char32_t code_point_at(std::string_view text, size_t pos, size_t* end_out) {
  size_t p = pos;
  char32_t cp = text::next_code_point(text, p);
  if (end_out) *end_out = p;
  return cp;
}

std::string_view trim_back(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = 0;
    char32_t cp = code_point_before(text, end, &start);
    if (!text::is_white_space(cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_ends(std::string_view text) { return trim_back(text::trim_start(text)); }

bool FenceTracker::consume(std::string_view content) {
  std::string_view t = text::trim_start(content);
  if (open_) {
    if (is_closing_fence(t, fence_)) open_ = false;
    return true;
  }
  if (auto fence = parse_fence_opener(t)) {
    // Copied, because the line behind the view may be gone when a later line is tested.
    fence_.assign(*fence);
    open_ = true;
    return true;
  }
  return false;
}

}  // namespace tolv::markdown_renderer
