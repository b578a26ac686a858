#pragma once
// "<!-- pagebreak -->" lines become a placeholder line before conversion and a page-break element after it.
#include <string>
#include <string_view>

namespace tolv::markdown_renderer {

std::string insert_page_break_sentinels(std::string_view text);
std::string render_page_breaks(std::string_view html);

}  // namespace tolv::markdown_renderer
