#include "markdown_renderer/render_document.hpp"

#include "markdown_renderer/cjk_emphasis.hpp"
#include "markdown_renderer/converter.hpp"
#include "markdown_renderer/front_matter.hpp"
#include "markdown_renderer/html_comments.hpp"
#include "markdown_renderer/image_widths.hpp"
#include "markdown_renderer/math.hpp"
#include "markdown_renderer/page_breaks.hpp"
#include "markdown_renderer/safe_inline_html.hpp"
#include "markdown_renderer/sanitizer.hpp"
#include "markdown_renderer/scan.hpp"
#include "markdown_renderer/sentinel.hpp"
#include "markdown_renderer/structure.hpp"

namespace tolv::markdown_renderer {

namespace {

bool has_emphasis_delimiter(std::string_view text) { return text.find_first_of("*_~") != std::string_view::npos; }

}  // namespace

std::string render_markdown_html(std::string_view body) {
  std::string text = insert_page_break_sentinels(body);
  text = strip_html_comments(text);
  MathProtection math = protect_math(text);
  SafeHtmlProtection safe = protect_safe_inline_html(math.text);
  ImageWidthExtraction widths = extract_image_widths(safe.text);

  CjkBoundaries cjk;
  std::string const* markdown = &widths.text;
  if (has_emphasis_delimiter(widths.text) && contains_cjk(widths.text)) {
    cjk = insert_cjk_boundaries(widths.text);
    if (cjk.count > 0) markdown = &cjk.text;
  }

  std::string html = convert_markdown_to_html(*markdown);
  if (cjk.count > 0) html = remove_cjk_boundaries(html, cjk.prefix, cjk.count);
  if (!widths.widths.empty() && html.find("<img") != std::string::npos) html = apply_image_widths(html, widths.widths);
  html = sanitize_html(html);

  if (!safe.tags.empty()) {
    html = restore_sentinels(html, safe.prefix, safe.tags.size(),
                             [&](std::string& out, size_t n) { out.append(safe.tags[n]); });
  }
  if (!math.entries.empty()) {
    html = restore_sentinels(html, math.prefix, math.entries.size(), [&](std::string& out, size_t n) {
      MathEntry const& entry = math.entries[n];
      out.append(entry.display ? R"(<span class="tolv-math-source" data-math-display="true">)"
                               : R"(<span class="tolv-math-source" data-math-display="false">)");
      out.append(escape_html(entry.source));
      out.append("</span>");
    });
  }
  return render_page_breaks(html);
}

RenderedMarkdown render_document(std::string_view source) {
  FrontMatterSplit split = split_front_matter(source);
  RenderedMarkdown rendered;
  rendered.html = render_markdown_html(split.body);
  rendered.headings = build_heading_tree(source, split.first_body_line);
  rendered.blocks = build_blocks(source, split.first_body_line);
  return rendered;
}

}  // namespace tolv::markdown_renderer
