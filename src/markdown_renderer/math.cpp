#include "markdown_renderer/math.hpp"

#include <limits>

#include "markdown_renderer/code_lines.hpp"
#include "markdown_renderer/scan.hpp"
#include "support/text.hpp"

namespace tolv::markdown_renderer {

namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();
constexpr size_t kUnknown = kNone - 1;

struct OpenDisplay {
  std::string closer;  // "$$" or "\]"
  std::string before;  // what the opening line wrote before the opener
  std::string source;
};

// First occurrence of needle at or after from whose first character is not escaped.
size_t find_unescaped(std::string_view c, std::string_view needle, size_t from) {
  while (from <= c.size()) {
    size_t f = c.find(needle, from);
    if (f == std::string_view::npos) return kNone;
    if (!is_escaped_at(c, f)) return f;
    from = f + needle.size();
  }
  return kNone;
}

// A line that starts a link reference definition (`[label]:`, also inside block quotes): its target and title
// hold no formula, as the editor reads them.
bool starts_definition(std::string_view c) {
  size_t i = 0;
  while (i < c.size() && (c[i] == ' ' || c[i] == '\t' || c[i] == '>')) ++i;
  if (i >= c.size() || c[i] != '[') return false;
  size_t start = ++i;
  while (i < c.size() && c[i] != ']') i += c[i] == '\\' ? 2 : 1;
  return i > start && i + 1 < c.size() && c[i + 1] == ':';
}

// Past a link's destination and title, `(` at open: parentheses balanced, escapes and an angle-bracketed target
// skipped; open + 1 when the destination does not close on the line.
size_t destination_end(std::string_view c, size_t open) {
  int depth = 0;
  for (size_t i = open; i < c.size(); ++i) {
    char ch = c[i];
    if (ch == '\\') {
      ++i;
    } else if (ch == '<' && i == open + 1) {
      size_t close = c.find('>', i);
      if (close == std::string_view::npos) return open + 1;
      i = close;
    } else if (ch == '(') {
      ++depth;
    } else if (ch == ')' && --depth == 0) {
      return i + 1;
    } else if (ch == ' ' && depth == 1) {
      size_t close = c.find(')', i);
      return close == std::string_view::npos ? open + 1 : close + 1;
    }
  }
  return open + 1;
}

class LineScanner {
 public:
  LineScanner(MathProtection& result, std::string const& prefix) : result_(result), prefix_(prefix) {}

  // Scans one line into out; answers an opened display block instead when the line opens one.
  bool scan(std::string_view c, bool has_line_feed, LineSpans& spans, std::string& out, OpenDisplay& open) {
    content_ = c;
    spans_ = &spans;
    memo_ready_ = false;
    paren_from_ = kNone;
    size_t first_non_ws = c.size() - text::trim_start(c).size();
    if (starts_definition(c)) {
      out.append(c);
      return false;
    }
    size_t p = 0;
    while (p < c.size()) {
      if (auto end = spans.take(p)) {
        out.append(c.substr(p, *end - p));
        p = *end;
        continue;
      }
      char ch = c[p];
      // A link's destination: `[a](\(b\))` links to `(b)`.
      if (ch == ']' && p + 1 < c.size() && c[p + 1] == '(') {
        size_t end = destination_end(c, p + 1);
        out.append(c.substr(p, end - p));
        p = end;
        continue;
      }
      bool escaped = (ch == '\\' || ch == '$') && is_escaped_at(c, p);
      if (ch == '\\' && p + 1 < c.size() && c[p + 1] == '(' && !escaped) {
        size_t q = find_paren_closer(p + 2);
        if (q != kNone) {
          push_sentinel(out, result_.entries, c.substr(p + 2, q - p - 2), false, prefix_);
          p = q + 2;
          continue;
        }
        out.push_back(ch);
        ++p;
        continue;
      }
      bool bracket = ch == '\\' && p + 1 < c.size() && c[p + 1] == '[' && !escaped;
      bool dollars = ch == '$' && p + 1 < c.size() && c[p + 1] == '$' && !escaped;
      if (bracket || dollars) {
        std::string_view opener = bracket ? "\\[" : "$$";
        std::string_view closer = bracket ? "\\]" : "$$";
        if (p > first_non_ws) {
          out.push_back(ch);
          ++p;
          continue;
        }
        size_t q = find_unescaped(c, closer, p + 2);
        if (q != kNone) {
          if (text::is_blank(c.substr(q + 2))) {
            push_sentinel(out, result_.entries, c.substr(p + 2, q - p - 2), true, prefix_);
            p = q + 2;
          } else {
            out.push_back(ch);
            ++p;
          }
          continue;
        }
        if (trim_ends(c.substr(p)) == opener) {
          open.closer.assign(closer);
          open.before = out;
          open.source.assign(c.substr(p + 2));
          if (has_line_feed) open.source.push_back('\n');
          return true;
        }
        out.push_back(ch);
        ++p;
        continue;
      }
      if (ch == '$' && !escaped) {
        size_t q = try_inline_dollar(p);
        if (q != kNone) {
          push_sentinel(out, result_.entries, c.substr(p + 1, q - p - 1), false, prefix_);
          p = q + 1;
          continue;
        }
      }
      // Ordinary text up to the next character that can start something is copied in one go.
      p = copy_until_any(c, p, "\\$`]", out);
    }
    return false;
  }

 private:
  // The first "\)" from a position; the positions asked for only grow within a line.
  size_t find_paren_closer(size_t from) {
    if (paren_from_ == kNone || from < paren_from_ || (paren_at_ != kNone && paren_at_ < from)) {
      paren_at_ = find_unescaped(content_, "\\)", from);
      paren_from_ = from;
    }
    return paren_at_;
  }

  // The candidate closer met walking from i: the walk from a position always goes the same way, so each
  // position's answer is remembered for the rest of the line.
  size_t walk_to_candidate(size_t i) {
    std::string_view c = content_;
    if (!memo_ready_) {
      memo_.assign(c.size() + 1, kUnknown);
      memo_ready_ = true;
    }
    visited_.clear();
    size_t answer = kNone;
    while (true) {
      if (i >= c.size()) {
        answer = kNone;
        break;
      }
      if (memo_[i] != kUnknown) {
        answer = memo_[i];
        break;
      }
      visited_.push_back(i);
      if (auto end = spans_->peek(i)) {
        i = *end;
      } else if (c[i] == '$') {
        if (is_escaped_at(c, i)) {
          ++i;
        } else if (i + 1 < c.size() && c[i + 1] == '$') {
          size_t run_end = c.find_first_not_of('$', i);
          i = run_end == std::string_view::npos ? c.size() : run_end;
        } else {
          answer = i;
          break;
        }
      } else {
        ++i;
      }
    }
    for (size_t v : visited_) memo_[v] = answer;
    return answer;
  }

  size_t try_inline_dollar(size_t p) {
    std::string_view c = content_;
    if (p + 1 >= c.size()) return kNone;
    if (text::is_white_space(code_point_at(c, p + 1))) return kNone;
    size_t q = walk_to_candidate(p + 1);
    if (q == kNone || q == p + 1) return kNone;
    if (text::is_white_space(code_point_before(c, q))) return kNone;
    if (q + 1 < c.size()) {
      char after = c[q + 1];
      bool bad = after == '_' || (after >= '0' && after <= '9') || (after >= 'a' && after <= 'z') ||
                 (after >= 'A' && after <= 'Z');
      if (bad) return kNone;
    }
    return q;
  }

  MathProtection& result_;
  std::string const& prefix_;
  std::string_view content_;
  LineSpans* spans_ = nullptr;
  std::vector<size_t> memo_;
  std::vector<size_t> visited_;
  bool memo_ready_ = false;
  size_t paren_from_ = kNone;
  size_t paren_at_ = kNone;
};

}  // namespace

MathProtection protect_math(std::string_view text) {
  MathProtection result;
  result.prefix = unique_sentinel(kMathSentinelPrefix, text);
  if (text.find('$') == std::string_view::npos && text.find('\\') == std::string_view::npos) {
    result.text.assign(text);
    return result;
  }
  result.text.reserve(text.size());
  std::string& out = result.text;
  CodeScanner code(text);
  bool display_open = false;
  OpenDisplay open;
  LineScanner scanner(result, result.prefix);
  std::string line_out;

  for_each_text_line(text, [&](TextLine const& line) {
    std::string_view c = line.content;
    if (display_open) {
      if (trim_ends(c) == open.closer) {
        out.append(open.before);
        push_sentinel(out, result.entries, open.source, true, result.prefix);
        if (line.has_line_feed) out.push_back('\n');
        display_open = false;
      } else {
        open.source.append(c);
        if (line.has_line_feed) open.source.push_back('\n');
      }
      return;
    }
    if (code.classify(line) != LineKind::kProse) {
      out.append(c);
    } else {
      line_out.clear();
      LineSpans spans(code, line);
      if (scanner.scan(c, line.has_line_feed, spans, line_out, open)) {
        display_open = true;
        return;
      }
      out.append(line_out);
    }
    if (line.has_line_feed) out.push_back('\n');
  });

  if (display_open) {
    out.append(open.before);
    out.append(open.closer == "$$" ? "$$" : "\\[");
    out.append(open.source);
  }
  return result;
}

}  // namespace tolv::markdown_renderer
