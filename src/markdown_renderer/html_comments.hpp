#pragma once
// Removes HTML comments from the Markdown text, keeping the number of lines.
#include <string>
#include <string_view>

namespace tolv::markdown_renderer {

std::string strip_html_comments(std::string_view text);

}  // namespace tolv::markdown_renderer
