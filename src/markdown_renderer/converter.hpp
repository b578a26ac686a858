#pragma once
// CommonMark with the GitHub extensions, written by our own renderer over the parser's tree (heading anchors,
// task-list classes, the code-block highlighter, the raw-HTML placeholder and the footnote markup).
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tolv::markdown_renderer {

// Turns the text of a heading as the converter sees it into the text a reader sees (placeholders resolved), so
// that anchors are made from what the heading shows.
using HeadingTextFilter = std::function<std::string(std::string_view)>;

std::string convert_markdown_to_html(std::string_view markdown, HeadingTextFilter const& visible_text = {});

// The code-block hook: the pre tag ignores the attributes it is given; the code tag writes them (already
// escaped), e.g. `class="language-ts"`, or none.
void write_pre_open_tag(std::string& out, std::string_view attributes);
void write_code_open_tag(std::string& out, std::string_view attributes);

// The slugs of one document so far, and per slug the next counter to try, so that repeated headings cost a
// lookup each instead of a walk over every earlier counter.
struct SlugRegistry {
  std::unordered_set<std::string> used;
  std::unordered_map<std::string, size_t> next_counter;
};

// GitHub-style heading slug: lower-cased without regard to locale; letters, marks, numbers, connector
// punctuation, spaces and hyphens kept; spaces turned into hyphens; made unique against `slugs`.
std::string heading_slug(std::string_view heading_text, SlugRegistry& slugs);

}  // namespace tolv::markdown_renderer
