#pragma once
// A few inline HTML tags (kbd, mark, sup, sub, u, br, span with a direction) carried past the converter, which
// drops raw HTML.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolv::markdown_renderer {

struct SafeHtmlProtection {
  std::string text;
  std::vector<std::string> tags;
  std::string prefix;
};

SafeHtmlProtection protect_safe_inline_html(std::string_view text);
// "ltr", "rtl" or "auto" from the attribute text of a span tag.
std::optional<std::string_view> parse_span_dir(std::string_view attributes);
std::string span_dir_tag(std::string_view direction);

}  // namespace tolv::markdown_renderer
