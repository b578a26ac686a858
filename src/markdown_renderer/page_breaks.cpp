/*
 * Carries page breaks around the Markdown conversion. Before it, marker lines outside fenced code
 * become a sentinel line; after it, the paragraph holding that sentinel becomes a div. A sentinel
 * that shares its paragraph with other text is left as it is.
 */
#include "markdown_renderer/page_breaks.hpp"

#include "markdown_renderer/code_lines.hpp"
#include "markdown_renderer/scan.hpp"
#include "markdown_renderer/sentinel.hpp"
#include "support/text.hpp"

namespace tolv::markdown_renderer {

namespace {
constexpr std::string_view kPageBreakLine = "<!-- pagebreak -->";
// Matched byte for byte, so it has to spell what the converter writes for a lone sentinel line.
constexpr std::string_view kPageBreakParagraph = "<p>TOLV_PAGE_BREAK_SENTINEL_D9A1F48C</p>";
constexpr std::string_view kPageBreakElement = R"(<div class="tolv-page-break" data-tolv-page-break="true"></div>)";
}  // namespace

std::string insert_page_break_sentinels(std::string_view text) {
  if (text.find("<!--") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  CodeScanner code(text);
  for_each_text_line(text, [&](TextLine const& line) {
    // Only fenced code keeps the line: an indented page break is still one.
    bool in_fence = code.classify(line) == LineKind::kFence;
    bool candidate = line.content.find("<!--") != std::string_view::npos;
    // Letter case is ignored but inner spacing counts: "<!-- PAGEBREAK -->" matches,
    // "<!--pagebreak-->" does not.
    if (!in_fence && candidate && text::ascii_iequals(trim_ends(line.content), kPageBreakLine)) {
      out.append(kPageBreakSentinel);
    } else {
      out.append(line.content);
    }
    if (line.has_line_feed) out.push_back('\n');
  });
  return out;
}

std::string render_page_breaks(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  size_t pos = 0;
  while (true) {
    size_t found = html.find(kPageBreakParagraph, pos);
    if (found == std::string_view::npos) break;
    out.append(html.substr(pos, found - pos));
    out.append(kPageBreakElement);
    pos = found + kPageBreakParagraph.size();
  }
  out.append(html.substr(pos));
  return out;
}

}  // namespace tolv::markdown_renderer
