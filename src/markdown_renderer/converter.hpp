#pragma once
// CommonMark with the GitHub extensions, written by our own renderer over the parser's tree (heading anchors,
// task-list classes, the code-block highlighter, the raw-HTML placeholder and the footnote markup).
#include <string>
#include <string_view>
#include <unordered_set>

namespace tolv::markdown_renderer {

std::string convert_markdown_to_html(std::string_view markdown);

// The code-block hook: the pre tag ignores the attributes it is given; the code tag writes them (already
// escaped), e.g. `class="language-ts"`, or none.
void write_pre_open_tag(std::string& out, std::string_view attributes);
void write_code_open_tag(std::string& out, std::string_view attributes);

// GitHub-style heading slug: lower-cased without regard to locale; letters, marks, numbers, connector
// punctuation, spaces and hyphens kept; spaces turned into hyphens; made unique against `used`.
std::string heading_slug(std::string_view heading_text, std::unordered_set<std::string>& used);

}  // namespace tolv::markdown_renderer
