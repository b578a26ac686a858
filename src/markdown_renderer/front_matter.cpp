#include "markdown_renderer/front_matter.hpp"

#include "support/text.hpp"

namespace tolv::markdown_renderer {

namespace {

// The opener has index 0, so the closer must be at index 511 or lower.
constexpr size_t kMaxCloserIndex = 512;

bool is_key_char(char c, bool first) {
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (first) return letter || c == '_';
  return letter || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

// The key must fill everything before the first colon, so a space before the colon rules the line
// out.
bool is_key_line(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    if (!is_key_char(line[i], i == 0)) return false;
  }
  return true;
}

}  // namespace

FrontMatterSplit split_front_matter(std::string_view source) {
  FrontMatterSplit none{source, 1};
  if (!source.starts_with("---\n") && !source.starts_with("---\r\n")) return none;

  size_t pos = source.find('\n') + 1;
  bool key_seen = false;
  bool any_collected = false;
  for (size_t index = 1; pos < source.size(); ++index) {
    if (index >= kMaxCloserIndex) return none;
    size_t nl = source.find('\n', pos);
    size_t end = nl == std::string_view::npos ? source.size() : nl;
    size_t next = nl == std::string_view::npos ? source.size() : nl + 1;
    std::string_view line = source.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == "---") {
      if (!any_collected || !key_seen) return none;
      return FrontMatterSplit{source.substr(next), index + 2};
    }
    any_collected = true;
    std::string_view t = text::trim(line);
    size_t first = 0;
    if (t.empty() || t.starts_with('#')) {
      // blank or comment line
    } else if (text::is_white_space(text::next_code_point(line, first))) {
      // a continuation needs an earlier key line
      if (!key_seen) return none;
    } else if (is_key_line(line)) {
      key_seen = true;
    } else {
      return none;
    }
    pos = next;
  }
  return none;
}

}  // namespace tolv::markdown_renderer
