// The sanitiser's short path for the converter's own markup must give exactly what the full HTML5 parse gives.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "markdown_renderer/converter.hpp"
#include "markdown_renderer/image_widths.hpp"
#include "markdown_renderer/sanitizer.hpp"

namespace mr = tolv::markdown_renderer;

namespace {

// Pieces whose converter output touches each rule of the tree builder the short path must respect or give up on.
std::vector<std::string> const& snippets() {
  // Built once and handed out by reference. The piece with a zero byte is given its length, 11,
  // because a string made from the bare literal would end after "nul ".
  static std::vector<std::string> const pieces = {
      "# Title *em* `code`\n", "Setext\n===\n", "## [link](https://x.org/a'b&c \"t&q\") and ![img](p.png \"ti\")\n",
      "A paragraph with **strong**, ~~del~~, <kbd>k</kbd> and www.example.org.\n",
      "[a link with a note[^1]](https://x.org)\n", "[^1]: The note with [a link](http://y).\n",
      "Two refs[^2][^2] and a missing one[^9].\n\n[^2]: Second.\n    Indented para.\n",
      "- one\n- two\n  - nested\n    1. deep\n", "- [x] done\n- [ ] open\n", "3. three\n4. four\n",
      "> quote\n> > deeper\n> - list in quote\n", "| a | b |\n|:--|--:|\n| 1 | 2 |\n| *x* | `|` |\n",
      "| only | header |\n|---|---|\n", "```js\nfunction f(a, b) { return a < b && \"s\"; }\n```\n",
      "```\n\nblank first line\n```\n", "    indented code\n", "***\n", "<div>raw block</div>\n",
      "inline <b>raw</b> <!-- c -->\n", "&copy; &amp; &#169; &nbsp; \xC2\xA0 \"q\" 'a' <>\n", "line\r\nwith CR\rhere\n",
      std::string("nul \0 byte\n", 11), "ctrl \x01\x7F\n", "C1 \xC2\x85 and noncharacters \xEF\xB7\x90 \xEF\xBF\xBE \xF4\x8F\xBF\xBF\n",
      "![t](x.png \"C1 \xC2\x90 \xEF\xBF\xBF\")\n",
      "<https://auto.link/x?a=1&b=2> and <mail@example.com>\n", "[x](javascript:alert(1)) ![y](data:text/html,x)\n",
      "![figure](images/a b.png){width=480}\n", "hard  \nbreak\\\nhere\n", "Heading\n---\n# Heading\n",
      "* a\n\n* loose\n", "1) x\n\n   para\n", "<span dir=\"rtl\">x</span>\n", "\\<escaped\\> \\& text\n",
  };
  return pieces;
}

std::string random_document(std::mt19937& rng, size_t pieces) {
  std::string doc;
  std::uniform_int_distribution<size_t> pick(0, snippets().size() - 1);
  for (size_t i = 0; i < pieces; ++i) {
    doc += snippets()[pick(rng)];
    // Without the extra newline a paragraph or list can run on into the next piece; with it a
    // blank line stands between them, so both readings get tried.
    if (rng() % 3 == 0) doc += "\n";
  }
  return doc;
}

// Converter output as the pipeline hands it to the sanitiser.
std::string converted(std::string const& markdown) {
  // Widths leave the Markdown before conversion and return to the HTML by image order. An image
  // without a width still has an entry, so a non-empty list may change nothing.
  mr::ImageWidthExtraction widths = mr::extract_image_widths(markdown);
  std::string html = mr::convert_markdown_to_html(widths.text);
  return widths.widths.empty() ? html : mr::apply_image_widths(html, widths.widths);
}

TEST(SanitizerPaths, ConverterOutputMatchesFullParse) {
  for (std::string const& piece : snippets()) {
    std::string html = converted(piece);
    EXPECT_EQ(mr::sanitize_html(html), mr::sanitize_html_by_parse(html)) << html;
  }
  // The fixed seed makes a failing document come back on the next run. The generator is passed by
  // reference, so each round draws further on in its sequence: 1 to 12 pieces.
  std::mt19937 rng(4);
  for (int round = 0; round < 400; ++round) {
    std::string html = converted(random_document(rng, 1 + rng() % 12));
    ASSERT_EQ(mr::sanitize_html(html), mr::sanitize_html_by_parse(html)) << html;
  }
}

TEST(SanitizerPaths, DeepNestingMatchesFullParse) {
  for (std::string unit : {"- ", "> ", "1. "}) {
    std::string markdown;
    // All markers stand on one line, and in CommonMark each opens a container inside the one
    // before it: "- - - x" is three lists deep.
    for (int depth = 0; depth < 2000; ++depth) markdown += unit;
    markdown += "x *y*\n";
    std::string html = converted(markdown);
    EXPECT_EQ(mr::sanitize_html(html), mr::sanitize_html_by_parse(html)) << unit;
  }
}

// Markup the converter never writes, made by damaging its output: the short path must give up wherever the
// parser would build something else.
TEST(SanitizerPaths, DamagedMarkupMatchesFullParse) {
  // The zero byte needs the count constructor, since a literal holding it would give an empty
  // string.
  std::vector<std::string> const inserts = {"<", ">", "&", "\"", "'", "\r", std::string(1, '\0'), "</p>", "<p>",
                                            "<a href=\"x\">", "</a>", "<li>", "<td>", "<tr>", "</em>", "<em>",
                                            "<table>", "x", "\n", " />", "=", "<!--", "-->", "&amp", "&#x27",
                                            "<div>", "<h2>", "</h2>", "<pre>\n", "<br/>", " a=b", "<P>"};
  std::mt19937 rng(7);
  for (int round = 0; round < 1500; ++round) {
    std::string html = converted(random_document(rng, 1 + rng() % 6));
    // One to three edits pile up on the same string. The emptiness check guards the remainder by
    // html.size() below, which is undefined for zero.
    for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0 && !html.empty(); --edits) {
      size_t at = rng() % html.size();
      // Positions count bytes, so an edit can cut a tag, an entity or a UTF-8 character in two. An
      // erase that reaches past the end takes what is left.
      if (rng() % 4 == 0) html.erase(at, 1 + rng() % 4);
      else html.insert(at, inserts[rng() % inserts.size()]);
    }
    ASSERT_EQ(mr::sanitize_html(html), mr::sanitize_html_by_parse(html)) << html;
  }
}

}  // namespace
