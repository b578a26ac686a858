#include "markdown_renderer/cjk_emphasis.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "markdown_renderer/code_lines.hpp"
#include "markdown_renderer/scan.hpp"
#include "markdown_renderer/sentinel.hpp"
#include "support/text.hpp"

namespace tolv::markdown_renderer {

namespace {

constexpr std::array<char32_t, 31> kClosingPunctuation = {
    U'!', U'"', U'\'', U')', U',', U'.', U':', U';', U'>', U'?', U']', U'}', 0x00BB, 0x2019, 0x201D, 0x2026,
    0x203A, 0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0xFF01, 0xFF09, 0xFF0C, 0xFF1A, 0xFF1B, 0xFF1F,
    0xFF3D, 0xFF5D};
constexpr std::array<char32_t, 17> kOpeningPunctuation = {U'"', U'\'', U'(', U'<', U'[', U'{', 0x00AB, 0x2018, 0x201C,
                                                          0x2039, 0x3008, 0x300A, 0x300C, 0x300E, 0xFF08, 0xFF3B,
                                                          0xFF5B};

bool is_closing(char32_t cp) {
  return std::find(kClosingPunctuation.begin(), kClosingPunctuation.end(), cp) != kClosingPunctuation.end();
}
bool is_opening(char32_t cp) {
  return std::find(kOpeningPunctuation.begin(), kOpeningPunctuation.end(), cp) != kOpeningPunctuation.end();
}

bool is_cjk_at_end_of(std::string_view text) {
  auto cp = last_significant_char(text);
  return cp && is_cjk(*cp);
}

}  // namespace

bool is_cjk(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3130 && cp <= 0x318F) ||
         (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA960 && cp <= 0xA97F) ||
         (cp >= 0xAC00 && cp <= 0xD7FF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x20000 && cp <= 0x2A6DF) ||
         (cp >= 0x2A700 && cp <= 0x2EBEF) || (cp >= 0x30000 && cp <= 0x3134F);
}

bool contains_cjk(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (is_cjk(text::next_code_point(text, pos))) return true;
  }
  return false;
}

std::optional<char32_t> last_significant_char(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = 0;
    char32_t cp = code_point_before(text, end, &start);
    if (!is_closing(cp)) return cp;
    end = start;
  }
  return std::nullopt;
}

std::optional<char32_t> first_significant_char(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = text::next_code_point(text, pos);
    if (!is_opening(cp)) return cp;
  }
  return std::nullopt;
}

std::optional<char32_t> link_text_first_char(std::string_view line, size_t pos) {
  if (pos > line.size()) return std::nullopt;
  size_t close = line.find(']', pos);
  if (close == std::string_view::npos) return std::nullopt;
  return first_significant_char(line.substr(pos, close - pos));
}

namespace {

// Positions in one line that the boundary test looks back for, found once so that a long line of delimiter runs
// does not search its whole prefix at every run.
class BoundaryIndex {
 public:
  explicit BoundaryIndex(std::string_view line) : line_(line) {}

  bool needs_boundary(size_t start, size_t end) {
    std::string_view line = line_;
    if (!is_cjk_at_end_of(line.substr(0, start))) {
      if (start == 0) return false;
      char before = line[start - 1];
      if (before == ')') {
        // The run may follow a link or image: the last "](" before it must be closed by the ")" right before it.
        size_t open = last_before(link_opens(), start, 2);
        if (open == std::string_view::npos || open + 2 == start) return false;
        if (first_closing_paren(open) != start - 1) return false;
        size_t bracket = last_before(brackets(), open, 1);
        if (bracket == std::string_view::npos) return false;
        if (!is_cjk_at_end_of(line.substr(bracket + 1, open - bracket - 1))) return false;
      } else if (before == '`') {
        // The run may follow a code span: the text between the backtick run ending here and the previous
        // occurrence of as many backticks.
        size_t run_start = start;
        while (run_start > 0 && line[run_start - 1] == '`') --run_start;
        size_t b = start - run_start;
        size_t other = last_backticks_before(run_start, b);
        if (other == std::string_view::npos) return false;
        if (!is_cjk_at_end_of(line.substr(other + b, run_start - other - b))) return false;
      } else {
        return false;
      }
    }
    if (end >= line.size()) return false;
    return is_cjk(code_point_at(line, end));
  }

 private:
  // The last position p in the sorted list with p + length <= limit.
  static size_t last_before(std::vector<size_t> const& sorted, size_t limit, size_t length) {
    if (limit < length) return std::string_view::npos;
    auto it = std::upper_bound(sorted.begin(), sorted.end(), limit - length);
    if (it == sorted.begin()) return std::string_view::npos;
    return *(it - 1);
  }

  std::vector<size_t> const& link_opens() {
    if (!link_opens_) {
      link_opens_.emplace();
      for (size_t p = line_.find("]("); p != std::string_view::npos; p = line_.find("](", p + 1)) link_opens_->push_back(p);
    }
    return *link_opens_;
  }

  std::vector<size_t> const& brackets() {
    if (!brackets_) {
      brackets_.emplace();
      for (size_t p = line_.find('['); p != std::string_view::npos; p = line_.find('[', p + 1)) brackets_->push_back(p);
    }
    return *brackets_;
  }

  // Walking from after the "(" of the "](" at open: escaped characters passed over, nested parentheses
  // counted; the first ")" at depth 0. It depends on open alone.
  size_t first_closing_paren(size_t open) {
    auto found = closing_paren_.find(open);
    if (found != closing_paren_.end()) return found->second;
    int depth = 0;
    size_t closing = std::string_view::npos;
    for (size_t i = open + 2; i < line_.size(); ++i) {
      if (is_escaped_at(line_, i)) continue;
      if (line_[i] == '(') {
        ++depth;
      } else if (line_[i] == ')') {
        if (depth == 0) {
          closing = i;
          break;
        }
        --depth;
      }
    }
    closing_paren_.emplace(open, closing);
    return closing;
  }

  // Start of the last occurrence of b backticks that ends at or before limit: the end of the latest backtick
  // run before limit that is at least b long, less b.
  size_t last_backticks_before(size_t limit, size_t b) {
    if (b == 0 || limit < b) return std::string_view::npos;
    if (!tick_runs_) {
      tick_runs_.emplace();
      for (size_t p = line_.find('`'); p != std::string_view::npos;) {
        size_t e = line_.find_first_not_of('`', p);
        if (e == std::string_view::npos) e = line_.size();
        tick_runs_->push_back({p, e});
        p = line_.find('`', e);
      }
    }
    auto const& runs = *tick_runs_;
    // Runs ending at or before limit, from the latest back.
    auto it = std::upper_bound(runs.begin(), runs.end(), limit,
                               [](size_t value, std::pair<size_t, size_t> const& run) { return value < run.second; });
    while (it != runs.begin()) {
      --it;
      if (it->second - it->first >= b) return it->second - b;
    }
    return std::string_view::npos;
  }

  std::string_view line_;
  std::optional<std::vector<size_t>> link_opens_;
  std::optional<std::vector<size_t>> brackets_;
  std::optional<std::vector<std::pair<size_t, size_t>>> tick_runs_;
  std::map<size_t, size_t> closing_paren_;
};

}  // namespace

bool needs_cjk_boundary(std::string_view line, size_t start, size_t end) {
  return BoundaryIndex(line).needs_boundary(start, end);
}

namespace {

std::optional<char32_t> first_significant_after_run(std::string_view line, size_t e) {
  std::string_view rest = line.substr(e);
  if (rest.starts_with("![")) return link_text_first_char(line, e + 2);
  if (rest.starts_with('[')) return link_text_first_char(line, e + 1);
  if (rest.starts_with('`')) {
    auto end = skip_code_span(line, e);
    if (!end) return std::nullopt;
    size_t open_end = line.find_first_not_of('`', e);
    size_t m = open_end - e;
    return first_significant_char(line.substr(open_end, *end - m - open_end));
  }
  return first_significant_char(rest);
}

// The closers a delimiter run may match, per run text, found once for the line: the search from each opening
// run then costs a lookup instead of a walk over the rest of the line.
class CloserIndex {
 public:
  CloserIndex(std::string_view line, BoundaryIndex& boundaries) : line_(line), boundaries_(boundaries) {}

  // The search from e: occurrences of the run text from e on, an escaped one passed over whole, the first for
  // which needs_cjk_boundary holds.
  bool has_matching_closer(size_t e, std::string_view run) {
    std::vector<size_t> const& qualifying = closers(run);
    for (auto it = std::lower_bound(qualifying.begin(), qualifying.end(), e); it != qualifying.end(); ++it) {
      if (!inside_escaped_occurrence(*it, e, run)) return true;
    }
    return false;
  }

 private:
  // Unescaped occurrences for which needs_cjk_boundary holds, in order.
  std::vector<size_t> const& closers(std::string_view run) {
    auto key = std::make_pair(run[0], run.size());
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    std::vector<size_t>& list = cache_[key];
    for (size_t occ = line_.find(run); occ != std::string_view::npos; occ = line_.find(run, occ + 1)) {
      if (!is_escaped_at(line_, occ) && boundaries_.needs_boundary(occ, occ + run.size())) list.push_back(occ);
    }
    return list;
  }

  // The search jumps over an escaped occurrence whole, so it never looks at the positions inside it.
  bool inside_escaped_occurrence(size_t q, size_t e, std::string_view run) const {
    size_t n = run.size();
    size_t first = q >= n - 1 ? q - (n - 1) : 0;
    for (size_t f = std::max(first, e); f < q; ++f) {
      if (line_.compare(f, n, run) == 0 && is_escaped_at(line_, f)) return true;
    }
    return false;
  }

  std::string_view line_;
  BoundaryIndex& boundaries_;
  std::map<std::pair<char, size_t>, std::vector<size_t>> cache_;
};

bool qualifies(std::string_view line, size_t p, size_t e, BoundaryIndex& boundaries, CloserIndex& closers) {
  if (boundaries.needs_boundary(p, e)) return true;
  auto next = first_significant_after_run(line, e);
  if (!next || !is_cjk(*next)) return false;
  return closers.has_matching_closer(e, line.substr(p, e - p));
}

}  // namespace

CjkBoundaries insert_cjk_boundaries(std::string_view text) {
  CjkBoundaries result;
  result.prefix = unique_sentinel(kCjkBoundaryPrefix, text);
  result.text.reserve(text.size());
  std::string& out = result.text;
  auto marker = [&] {
    out.append(result.prefix);
    out.append(std::to_string(result.count++));
    out.push_back(kSentinelTerminator);
  };

  rewrite_prose_lines(text, out, [&](std::string_view c, LineSpans& spans) {
    // Every rule looks for CJK text on the line itself (its code points start at U+1100, lead byte 0xE1 or
    // above), so a line without any has nothing to mark; one with a backtick is still walked, so that a code
    // span it opens is followed onto the next lines.
    bool may_qualify = false;
    for (char ch : c) {
      if (static_cast<unsigned char>(ch) >= 0xE1 || ch == '`') {
        may_qualify = true;
        break;
      }
    }
    if (!may_qualify) {
      out.append(c);
      return;
    }
    BoundaryIndex boundaries(c);
    CloserIndex closers(c, boundaries);
    size_t p = 0;
    while (p < c.size()) {
      if (auto end = spans.take(p)) {
        out.append(c.substr(p, *end - p));
        p = *end;
        continue;
      }
      char ch = c[p];
      if (!is_escaped_at(c, p) && (ch == '*' || ch == '_' || ch == '~')) {
        size_t e = c.find_first_not_of(ch, p);
        if (e == std::string_view::npos) e = c.size();
        size_t n = e - p;
        bool delimiter = ch == '~' ? n >= 2 : n <= 3;
        if (!delimiter) {
          out.push_back(ch);
          ++p;
          continue;
        }
        if (qualifies(c, p, e, boundaries, closers)) {
          marker();
          out.append(c.substr(p, n));
          marker();
        } else {
          out.append(c.substr(p, n));
        }
        p = e;
        continue;
      }
      // Nothing but a delimiter or a backtick can start a rule; copy up to the next one.
      p = copy_until_any(c, p, "*_~`", out);
    }
  });
  return result;
}

std::string remove_cjk_boundaries(std::string_view html, std::string_view prefix, size_t count) {
  std::string out;
  out.reserve(html.size());
  size_t pos = 0;
  while (true) {
    size_t found = html.find(prefix, pos);
    if (found == std::string_view::npos) break;
    out.append(html.substr(pos, found - pos));
    size_t after = found + prefix.size();
    size_t digits_end = 0;
    uint64_t number = 0;
    bool fits = parse_sentinel_number(html, after, digits_end, number);
    if (digits_end > after && fits && digits_end < html.size() && html[digits_end] == kSentinelTerminator && number < count) {
      pos = digits_end + 1;
    } else {
      out.append(prefix);
      pos = after;
    }
  }
  out.append(html.substr(pos));
  return out;
}

}  // namespace tolv::markdown_renderer
