#pragma once
// Boundary markers around emphasis delimiter runs next to CJK text, so that the flanking rules let them open and
// close; the markers are deleted from the converter's HTML.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolv::markdown_renderer {

struct CjkBoundaries {
  std::string text;
  std::string prefix;
  size_t count = 0;
};

bool is_cjk(char32_t cp);
bool contains_cjk(std::string_view text);
std::optional<char32_t> last_significant_char(std::string_view text);
std::optional<char32_t> first_significant_char(std::string_view text);
std::optional<char32_t> link_text_first_char(std::string_view line, size_t pos);
bool needs_cjk_boundary(std::string_view line, size_t start, size_t end);

CjkBoundaries insert_cjk_boundaries(std::string_view text);
std::string remove_cjk_boundaries(std::string_view html, std::string_view prefix, size_t count);

}  // namespace tolv::markdown_renderer
