#pragma once
// Line scanning shared by the structure operations and the body text passes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolv::markdown_renderer {

// The run of three or more backticks or tildes at the start of the line, or nothing.
std::optional<std::string_view> parse_fence_opener(std::string_view line);
// The line starts with the fence, its run is at least as long, and only white space follows the run.
bool is_closing_fence(std::string_view line, std::string_view fence);
// An odd number of backslashes stands directly before pos.
bool is_escaped_at(std::string_view text, size_t pos);
// When a backtick run starts at pos: the position just after the next occurrence of an equally long run (plain
// substring search after the opening run).
std::optional<size_t> skip_code_span(std::string_view text, size_t pos);
// & < > and the double quote; the apostrophe stays.
std::string escape_html(std::string_view text);

// The code point ending just before pos (U+FFFD for a broken sequence), and its start in start_out.
char32_t code_point_before(std::string_view text, size_t pos, size_t* start_out = nullptr);
char32_t code_point_at(std::string_view text, size_t pos, size_t* end_out = nullptr);

// Trims white space at both ends, walking back from the end (linear in what it removes, not in the text).
std::string_view trim_ends(std::string_view text);
std::string_view trim_back(std::string_view text);

// One line of a body text pass: content without its line feed (a carriage return stays).
struct TextLine {
  std::string_view content;
  bool has_line_feed = false;
  size_t offset = 0;  // of the content within the whole text
};

// Calls fn(TextLine) for every line cut after each line feed; no line is made up after a final line feed.
template <class F>
void for_each_text_line(std::string_view text, F&& fn) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      fn(TextLine{text.substr(pos), false, pos});
      break;
    }
    fn(TextLine{text.substr(pos, nl - pos), true, pos});
    pos = nl + 1;
  }
}

// The fence a body pass carries from line to line.
class FenceTracker {
 public:
  // True when the line belongs to a fence (inside one, or opening one) and must be copied unchanged.
  bool consume(std::string_view content);
  bool open() const { return open_; }

 private:
  std::string fence_;
  bool open_ = false;
};

// Non-empty and starting with a tab or four spaces.
inline bool is_indented_code_line(std::string_view content) {
  return !content.empty() && (content[0] == '\t' || content.starts_with("    "));
}

// The first byte of `stops` at or after from, or npos. The library's find_first_of calls memchr on `stops` for
// every byte of s; for the few stop bytes of a pass, comparing them in a loop is several times faster.
inline size_t find_any(std::string_view s, size_t from, std::string_view stops) {
  for (size_t i = from; i < s.size(); ++i) {
    char c = s[i];
    for (char stop : stops) {
      if (c == stop) return i;
    }
  }
  return std::string_view::npos;
}

// Copies c from p up to the next byte of `stops` after p (or the end) into out; answers where it stopped.
inline size_t copy_until_any(std::string_view c, size_t p, std::string_view stops, std::string& out) {
  size_t next = find_any(c, p + 1, stops);
  if (next == std::string_view::npos) next = c.size();
  out.append(c.substr(p, next - p));
  return next;
}

}  // namespace tolv::markdown_renderer
