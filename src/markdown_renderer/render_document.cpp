/*
 * Turns a document into sanitised HTML plus its headings and blocks. The body goes through a chain
 * of text passes, each reading the output of the one before, and the spans they protect travel as
 * numbered placeholders through the converter and the sanitiser. Afterwards the placeholders are
 * swapped back by index, so the tag and formula lists have to stay unchanged until the end.
 * Headings and blocks are built from the source separately, not from the HTML.
 */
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
#include "support/text.hpp"

namespace tolv::markdown_renderer {

namespace {

bool has_emphasis_delimiter(std::string_view text) { return find_any(text, 0, "*_~") != std::string_view::npos; }

// Replaces each valid numbered placeholder of one kind in plain text (no tags, nothing escaped).
std::string replace_in_text(std::string_view text, std::string_view prefix, size_t count,
                            SentinelReplacement const& replacement) {
  // A count of zero means no number can be valid, so the text is returned unchanged.
  if (count == 0 || text.find(prefix) == std::string_view::npos) return std::string(text);
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t found = text.find(prefix, pos);
    if (found == std::string_view::npos) break;
    out.append(text.substr(pos, found - pos));
    size_t after = found + prefix.size();
    size_t end = 0;
    uint64_t number = 0;
    bool fits = parse_sentinel_number(text, after, end, number);
    // With a count of 2, the numbers 0 and 1 are replaced, while 2, a missing number or a missing
    // terminator leaves the text as written.
    if (end > after && fits && end < text.size() && text[end] == kSentinelTerminator && number < count) {
      replacement(out, static_cast<size_t>(number));
      pos = end + 1;
    } else {
      // Only the prefix is copied, so the search resumes right behind it and still finds a
      // placeholder that starts there.
      out.append(prefix);
      pos = after;
    }
  }
  out.append(text.substr(pos));
  return out;
}

// Math source reaches the page as the rest of the text does after the parser and the sanitiser: NUL and bytes
// that are no UTF-8 become U+FFFD.
std::string repaired_math_source(std::string_view source) {
  // NUL is valid UTF-8 and survives this call, hence the second pass below.
  std::string valid = text::lossy_utf8(source);
  if (valid.find('\0') == std::string::npos) return valid;
  std::string out;
  out.reserve(valid.size() + 8);
  for (char c : valid) {
    if (c == '\0') out.append("\xEF\xBF\xBD");
    else out.push_back(c);
  }
  return out;
}

}  // namespace

std::string render_markdown_html(std::string_view body) {
  // Has to run before the comments are stripped, because a page-break marker is itself an HTML
  // comment.
  std::string text = insert_page_break_sentinels(body);
  text = strip_html_comments(text);
  // Formulas leave the text before tags are looked for, so "<u>" inside a formula stays part of
  // its source.
  MathProtection math = protect_math(text);
  SafeHtmlProtection safe = protect_safe_inline_html(math.text);
  ImageWidthExtraction widths = extract_image_widths(safe.text);

  CjkBoundaries cjk;
  // Points at whichever local string is current, which avoids a copy; both strings outlive the
  // conversion.
  std::string const* markdown = &widths.text;
  if (has_emphasis_delimiter(widths.text) && contains_cjk(widths.text)) {
    cjk = insert_cjk_boundaries(widths.text);
    if (cjk.count > 0) markdown = &cjk.text;
  }

  // Anchors are made from what a heading shows: tags and boundary markers vanish, a formula shows its source.
  HeadingTextFilter visible_text;
  if (cjk.count > 0 || !safe.tags.empty() || !math.entries.empty()) {
    // Captures locals by reference, so the filter must not be called after this function returns.
    // Formula sources go in last: the tag prefix was chosen against text without them, and they
    // must not be searched for tag placeholders.
    visible_text = [&](std::string_view heading) {
      std::string t = replace_in_text(heading, cjk.prefix, cjk.count, [](std::string&, size_t) {});
      t = replace_in_text(t, safe.prefix, safe.tags.size(), [](std::string&, size_t) {});
      return replace_in_text(t, math.prefix, math.entries.size(),
                             [&](std::string& out, size_t n) { out.append(math.entries[n].source); });
    };
  }
  std::string html = convert_markdown_to_html(*markdown, visible_text);
  if (cjk.count > 0) html = remove_cjk_boundaries(html, cjk.prefix, cjk.count);
  if (!widths.widths.empty() && html.find("<img") != std::string::npos) html = apply_image_widths(html, widths.widths);
  // Whatever is inserted after this call is not sanitised. Tags therefore come from the fixed
  // spellings built when they were protected, and formula sources are escaped as they are written.
  html = sanitize_html(html);

  if (!safe.tags.empty()) {
    html = restore_sentinels(html, safe.prefix, safe.tags.size(),
                             [&](std::string& out, size_t n) { out.append(safe.tags[n]); });
  }
  // Restored after the tags, so formula source is not searched for tag placeholders. The
  // data-math-display attribute is not on the sanitiser's list and would be dropped if the span
  // were written earlier.
  if (!math.entries.empty()) {
    html = restore_sentinels(html, math.prefix, math.entries.size(), [&](std::string& out, size_t n) {
      MathEntry const& entry = math.entries[n];
      out.append(entry.display ? R"(<span class="tolv-math-source" data-math-display="true">)"
                               : R"(<span class="tolv-math-source" data-math-display="false">)");
      out.append(escape_html(repaired_math_source(entry.source)));
      out.append("</span>");
    });
  }
  if (html.find(kPageBreakSentinel) == std::string::npos) return html;
  // Comes after the sanitiser for the same reason: it would drop data-tolv-page-break from the
  // div.
  return render_page_breaks(html);
}

RenderedMarkdown render_document(std::string_view source) {
  FrontMatterSplit split = split_front_matter(source);
  RenderedMarkdown rendered;
  rendered.html = render_markdown_html(split.body);
  // Takes the whole source with the first body line, unlike the HTML, which is made from the body
  // alone.
  rendered.headings = build_heading_tree(source, split.first_body_line);
  rendered.blocks = build_blocks(source, split.first_body_line);
  return rendered;
}

}  // namespace tolv::markdown_renderer
