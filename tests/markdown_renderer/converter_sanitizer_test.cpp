/*
 * Pins the exact HTML of the Markdown converter, the anchors made from headings and the verdicts
 * of the HTML sanitiser, so that one changed attribute or line break fails a case. Tables of input
 * and expected output run in a loop that prints the failing input. Where full output would be too
 * large or depends on the highlighter, the tests count tags or look for fragments instead. The
 * footnote test passes the converter's output on to the sanitiser, because the markup has to
 * survive both.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "markdown_renderer/converter.hpp"
#include "markdown_renderer/sanitizer.hpp"
#include "markdown_renderer/table_cells.hpp"

namespace mr = tolv::markdown_renderer;

namespace {

// The text of HTML with its tags removed (entities left as they are).
std::string strip_tags(std::string const& html) {
  std::string out;
  // Text before the first tag is kept. A '>' is dropped even outside a tag, so this suits HTML
  // whose text writes it as an entity.
  bool in_tag = false;
  for (char c : html) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) out.push_back(c);
  }
  return out;
}

bool contains(std::string const& haystack, std::string const& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST(Converter, GoldenFragments) {
  struct Case {
    std::string markdown;
    std::string html;
  };
  // These are the converter's own strings, before any sanitising: void tags still end in " />" and
  // links carry no rel. A single line break becomes a br, raw tags turn into an omission comment
  // while the text between them stays, and one tilde strikes text as two do. Image alt text loses
  // its inline markup, a repeated heading gets -1 in both href and id, and a row shorter than its
  // header is filled up with empty cells.
  std::vector<Case> cases = {
      {"a\nb", "<p>a<br />\nb</p>\n"},
      {"<div>raw</div>\n\ntext <b>x</b>", "<!-- raw HTML omitted -->\n<p>text <!-- raw HTML omitted -->x<!-- raw HTML omitted --></p>\n"},
      {"~~gone~~ ~one~", "<p><del>gone</del> <del>one</del></p>\n"},
      {"- [ ] open\n- [x] done\n",
       "<ul class=\"contains-task-list\">\n<li class=\"task-list-item\"><input type=\"checkbox\" "
       "class=\"task-list-item-checkbox\" disabled=\"\" /> open</li>\n<li class=\"task-list-item\"><input "
       "type=\"checkbox\" class=\"task-list-item-checkbox\" checked=\"\" disabled=\"\" /> done</li>\n</ul>\n"},
      {"| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n",
       "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"center\">b</th>\n<th "
       "align=\"right\">c</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td align=\"left\">1</td>\n<td "
       "align=\"center\">2</td>\n<td align=\"right\">3</td>\n</tr>\n</tbody>\n</table>\n"},
      {"# Same\n## Same\n",
       "<h1><a href=\"#same\" aria-hidden=\"true\" class=\"anchor\" id=\"heading-same\"></a>Same</h1>\n<h2><a "
       "href=\"#same-1\" aria-hidden=\"true\" class=\"anchor\" id=\"heading-same-1\"></a>Same</h2>\n"},
      {"www.example.com", "<p><a href=\"http://www.example.com\">www.example.com</a></p>\n"},
      {"[x](<a b> \"t&\")", "<p><a href=\"a%20b\" title=\"t&amp;\">x</a></p>\n"},
      {"![a *b* `c`](p.png \"T\")", "<p><img src=\"p.png\" alt=\"a b c\" title=\"T\" /></p>\n"},
      {"3. x\n4. y\n", "<ol start=\"3\">\n<li>x</li>\n<li>y</li>\n</ol>\n"},
      {"> q\n\n---\n", "<blockquote>\n<p>q</p>\n</blockquote>\n<hr />\n"},
      {"| a | b |\n|---|---|\n| 1 |\n",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n<td></td>\n</tr>\n"
       "</tbody>\n</table>\n"},
      {"<http://a/[x]>", "<p><a href=\"http://a/%5Bx%5D\">http://a/[x]</a></p>\n"},
  };
  for (auto const& c : cases) EXPECT_EQ(mr::convert_markdown_to_html(c.markdown), c.html) << c.markdown;
}

size_t count_of(std::string const& haystack, std::string const& needle) {
  size_t n = 0;
  // The search resumes one character on, so overlapping matches would count; the tags counted here
  // cannot overlap themselves.
  for (size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
  return n;
}

// A header of `columns` cells over `rows` one-cell rows, each line after `prefix`.
std::string wide_table(size_t columns, size_t rows, std::string const& prefix) {
  std::string md = prefix;
  for (size_t i = 0; i < columns; ++i) md += "|a";
  md += "|\n" + prefix;
  // The delimiter row needs as many cells as the header, or the lines are no table at all. Two
  // columns, one row and the prefix "> " give "> |a|a|", "> |-|-|" and "> |x|".
  for (size_t i = 0; i < columns; ++i) md += "|-";
  md += "|\n";
  for (size_t i = 0; i < rows; ++i) md += prefix + "|x|\n";
  return md;
}

TEST(Converter, PaddedTableCellsAreCapped) {
  // 20,000 columns over 1,000 short rows: each row pads 19,999 cells, so the 28th row finds more than 0x80000
  // padded before it and starts a paragraph that holds the rest.
  std::string md = wide_table(20000, 1000, "");
  std::string html = mr::convert_markdown_to_html(md);
  // The cap is 524,288 cells. Before the 27th row 26 * 19,999 = 519,974 are padded, so it still
  // goes in; before the 28th it is 539,973. The extra 1 is the header row.
  EXPECT_EQ(count_of(html, "<tr>"), 1u + 27u);
  // An empty cell takes 10 bytes with its line break, so 27 rows come to about 5.4 MB, and the
  // header adds little.
  EXPECT_LT(html.size(), size_t{8} << 20);  // 200 MB with every row padded
  EXPECT_NE(html.find("</table>\n<p>|x|<br />\n|x|"), std::string::npos);

  // In a block quote the table ends and the paragraph stays in the quote: 1,000 columns pad 999 a row.
  std::string quoted = mr::convert_markdown_to_html(wide_table(1000, 600, "> "));
  // 524 * 999 = 523,476 is still under the cap and 525 * 999 = 524,475 is over it, so 525 body
  // rows remain.
  EXPECT_EQ(count_of(quoted, "<tr>"), 1u + 525u);
  EXPECT_NE(quoted.find("</table>\n<p>|x|"), std::string::npos);
  // A second quote here would mean that the split lost the "> " prefix and broke the container in
  // two.
  EXPECT_EQ(count_of(quoted, "<blockquote>"), 1u);
  EXPECT_TRUE(quoted.ends_with("</p>\n</blockquote>\n"));

  // Under the cap every row is padded; code that looks like such a table is left alone.
  EXPECT_EQ(count_of(mr::convert_markdown_to_html(wide_table(1000, 500, "")), "<tr>"), 501u);
  // As a table these 40 rows would pad 799,960 cells, well over the cap, so the result shows that
  // the fence is recognised. The capping step answers nullopt when it has nothing to change.
  std::string fenced = "```\n" + wide_table(20000, 40, "") + "```\n";
  EXPECT_EQ(mr::convert_markdown_to_html(fenced).find("<table>"), std::string::npos);
  EXPECT_EQ(mr::cap_padded_table_cells(fenced), std::nullopt);
}

// Outer pipes only frame a row, so they add no cell, and a lone pipe counts as none. A backslash
// makes the next pipe text, but in the fourth case the first backslash escapes the second and the
// pipe divides again.
TEST(Converter, RowCells) {
  EXPECT_EQ(mr::count_row_cells("|a|b|"), 2u);
  EXPECT_EQ(mr::count_row_cells("a|b"), 2u);
  EXPECT_EQ(mr::count_row_cells("| a \\| b |"), 1u);
  EXPECT_EQ(mr::count_row_cells("| a \\\\| b |"), 2u);
  EXPECT_EQ(mr::count_row_cells("x"), 1u);
  EXPECT_EQ(mr::count_row_cells("|"), 0u);
}

TEST(Converter, CodeBlocksGoThroughTheHighlighter) {
  // Only the first word after the fence names the language; the rest must not reach the class.
  std::string ts = mr::convert_markdown_to_html("```ts extra words\nlet a = 1 < 2;\n```\n");
  EXPECT_TRUE(ts.starts_with("<pre class=\"syntax-highlighting\"><code class=\"language-ts\">")) << ts;
  EXPECT_TRUE(ts.ends_with("</code></pre>\n")) << ts;
  // Comparing without tags leaves the highlighter free to split tokens as it likes, as long as no
  // character is lost. One line break ends the code and the other follows the closing pre.
  EXPECT_EQ(strip_tags(ts), "let a = 1 &lt; 2;\n\n");

  for (std::string md : {"```\nplain\n```\n", "    indented\n"}) {
    std::string html = mr::convert_markdown_to_html(md);
    EXPECT_TRUE(html.starts_with("<pre class=\"syntax-highlighting\"><code>")) << html;
  }
}

TEST(Converter, FootnoteMarkup) {
  std::string html = mr::convert_markdown_to_html("a[^n] b[^n] c[^m]\n\n[^m]: em\n[^n]: en\n");
  // Notes are numbered by first reference, not by definition: n is cited first and becomes 1
  // although m is defined first. The second citation of n gets the id fnref-1-2, so that each back
  // link has its own target.
  EXPECT_TRUE(contains(html, "<sup class=\"footnote-ref\"><a href=\"#fn-1\" id=\"fnref-1\" data-footnote-ref>1</a></sup>"))
      << html;
  EXPECT_TRUE(contains(html, "id=\"fnref-1-2\"")) << html;
  EXPECT_TRUE(contains(html, "<a href=\"#fn-2\" id=\"fnref-2\" data-footnote-ref>2</a>")) << html;
  EXPECT_TRUE(contains(html,
                       "<section class=\"footnotes\" data-footnotes>\n<ol>\n<li id=\"fn-1\">\n<p>en <a "
                       "href=\"#fnref-1\" class=\"footnote-backref\" data-footnote-backref "
                       "data-footnote-backref-idx=\"1\" aria-label=\"Back to reference 1\">↩</a> <a "
                       "href=\"#fnref-1-2\" class=\"footnote-backref\" data-footnote-backref "
                       "data-footnote-backref-idx=\"1-2\" aria-label=\"Back to reference 1-2\">↩<sup "
                       "class=\"footnote-ref\">2</sup></a></p>\n</li>\n<li id=\"fn-2\">"))
      << html;

  // A reference inside a later note still counts for the earlier note's back links, which are written after
  // the walk; a note that ends in a list gets them on a line of their own.
  std::string later = mr::convert_markdown_to_html("a[^1]\n\n[^1]: - one\n\n[^2]: two [^1] b[^2]\n");
  EXPECT_TRUE(contains(later, "<li>one</li>\n</ul>\n <a href=\"#fnref-1\" class=\"footnote-backref\" "
                              "data-footnote-backref data-footnote-backref-idx=\"1\" aria-label=\"Back to reference "
                              "1\">↩</a> <a href=\"#fnref-1-2\" class=\"footnote-backref\" data-footnote-backref "
                              "data-footnote-backref-idx=\"1-2\" aria-label=\"Back to reference 1-2\">↩<sup "
                              "class=\"footnote-ref\">2</sup></a>\n</li>\n"))
      << later;
  EXPECT_TRUE(contains(later, "id=\"fnref-1-2\" data-footnote-ref>1</a></sup>")) << later;

  // Attributes without a value come back with an empty one after the sanitiser has parsed and
  // rewritten the HTML, which is why these strings differ from the ones above.
  std::string clean = mr::sanitize_html(html);
  for (std::string kept : {"data-footnote-ref=\"\"", "data-footnotes=\"\"", "data-footnote-backref=\"\"",
                           "data-footnote-backref-idx=\"1-2\"", "aria-label=\"Back to reference 1\"",
                           "<li id=\"fn-1\">"}) {
    EXPECT_TRUE(contains(clean, kept)) << kept << "\n" << clean;
  }
}

TEST(Slug, UnicodeCategoriesAndLowerCase) {
  struct Case {
    std::string text, slug;
  };
  // Letters are lowered, punctuation and symbols go, and each space becomes one hyphen without
  // merging. In the second case "++" and "&" vanish but the spaces around "&" stay, giving
  // "c--a_b-12". Lowering İ yields i plus a combining dot, which is kept, and a Σ at the end of a
  // word becomes ς.
  std::vector<Case> cases = {
      {"Hello, World!", "hello-world"},
      {"C++ & a_b 1.2", "c--a_b-12"},
      {"ÄÖÜ Straße", "äöü-straße"},
      {"İstanbul", "i\xCC\x87stanbul"},
      {"ΣΑΣ", "σας"},
      {"한국어 제목", "한국어-제목"},
      {"a  -b", "a---b"},
      {"🎉 Party", "-party"},
  };
  for (auto const& c : cases) {
    mr::SlugRegistry used;
    EXPECT_EQ(mr::heading_slug(c.text, used), c.slug) << c.text;
  }
  // The order of these calls matters, since the registry remembers each anchor given out. The
  // second "a" takes "a-1", so a heading that really reads "a-1" has to move on to "a-1-1", and
  // the third "a" continues with 2.
  mr::SlugRegistry used;
  EXPECT_EQ(mr::heading_slug("a", used), "a");
  EXPECT_EQ(mr::heading_slug("a", used), "a-1");
  EXPECT_EQ(mr::heading_slug("a-1", used), "a-1-1");
  EXPECT_EQ(mr::heading_slug("a", used), "a-2");
}

TEST(Sanitizer, AllowListsAndFilter) {
  struct Case {
    std::string in, out;
  };
  // Script, style and template lose their content too, while other elements that are not allowed
  // leave their text behind. A refused URL removes only the attribute. The scheme is judged after
  // entities are decoded and without regard to case, spaces or tabs, yet an accepted value is
  // written back as it was spelled. Data URLs pass for base64 raster images in an img src. Each
  // link in these cases ends with rel "noopener noreferrer", even over a rel of its own.
  std::vector<Case> cases = {
      {"<script>alert(1)</script>x", "x"},
      {"<style>p{}</style>x", "x"},
      {"<foo>bar</foo> <iframe>in</iframe>", "bar in"},
      {"<!-- raw HTML omitted -->x", "x"},
      {"<p onclick=\"x\" style=\"y\" class=\"c\" id=\"i\" title=\"t\" aria-label=\"l\">p</p>",
       "<p class=\"c\" id=\"i\" title=\"t\" aria-label=\"l\">p</p>"},
      {"<a href=\"https://x/\" target=\"_blank\" rel=\"opener\">l</a>",
       "<a href=\"https://x/\" target=\"_blank\" rel=\"noopener noreferrer\">l</a>"},
      {"<a href=\"javascript:alert(1)\">l</a>", "<a rel=\"noopener noreferrer\">l</a>"},
      {"<a href=\" JaVa&#x09;Script:alert(1)\">l</a>", "<a rel=\"noopener noreferrer\">l</a>"},
      {"<a href=\"vbscript:x\">l</a>", "<a rel=\"noopener noreferrer\">l</a>"},
      {"<a href=\"docs/a%20b.md#x\">l</a>", "<a href=\"docs/a%20b.md#x\" rel=\"noopener noreferrer\">l</a>"},
      {"<a href=\"mailto:a@b\">l</a>", "<a href=\"mailto:a@b\" rel=\"noopener noreferrer\">l</a>"},
      {"<a href=\"data:text/html,x\">l</a>", "<a rel=\"noopener noreferrer\">l</a>"},
      {"<img src=\"data:image/png;base64,AAAA\">", "<img src=\"data:image/png;base64,AAAA\">"},
      {"<img src=\" DATA:IMAGE/WEBP;BASE64,AA\">", "<img src=\" DATA:IMAGE/WEBP;BASE64,AA\">"},
      {"<img src=\"data:image/svg+xml;base64,AAAA\">", "<img>"},
      {"<img src=\"data:image/png,AAAA\">", "<img>"},
      {"<img src=\"asset://localhost/a.png\" alt=\"a\" width=\"300\" height=\"2\" onerror=\"alert(1)\" />",
       "<img src=\"asset://localhost/a.png\" alt=\"a\" width=\"300\" height=\"2\">"},
      {"<img alt=\"&lt;img src=x onerror=alert(1)&gt;\">", "<img alt=\"&lt;img src=x onerror=alert(1)&gt;\">"},
      {"<table><tr><td align=\" CENTER \">a</td><th align=\"justify\">b</th></tr></table>",
       "<table><tbody><tr><td align=\"center\">a</td><th>b</th></tr></tbody></table>"},
      {"<span dir=\"RTL\">a</span><span dir=\"up\" lang=\"x\">b</span>", "<span dir=\"rtl\">a</span><span>b</span>"},
      {"<div dir=\"rtl\" align=\"left\">d</div>", "<div>d</div>"},
      {"<svg><circle></circle><text>t</text></svg><math><mi>m</mi></math>", "tm"},
      {"<h1><a href=\"#x\" aria-hidden=\"true\" class=\"anchor\" id=\"heading-x\"></a>T</h1>",
       "<h1><a href=\"#x\" class=\"anchor\" id=\"heading-x\" rel=\"noopener noreferrer\"></a>T</h1>"},
      {"<input type=\"checkbox\" checked=\"\" disabled=\"\" name=\"n\" />", "<input type=\"checkbox\" checked=\"\" disabled=\"\">"},
      {"<p>a&nbsp;b &amp; &lt;c&gt;<br />d</p>", "<p>a&nbsp;b &amp; &lt;c&gt;<br>d</p>"},
      {"<details><summary>s</summary><figure><figcaption>c</figcaption></figure></details>",
       "<details><summary>s</summary><figure><figcaption>c</figcaption></figure></details>"},
      {"<p title='a\"b'>x</p>", "<p title=\"a&quot;b\">x</p>"},
      {"<template><b>x</b></template>y", "y"},
      // asset: only in the form the webview shell writes for a local file.
      {"<img src=\"asset:javascript:alert(1)\"><a href=\"asset:javascript:alert(1)\">l</a>",
       "<img><a rel=\"noopener noreferrer\">l</a>"},
      {"<img src=\"asset://evil.example/a.png\"><img src=\"asset://localhost/a%ZZ.png\"><img src=\"asset:/a.png\">",
       "<img><img><img>"},
      {"<img src=\"asset://localhost/a%20b.png\"><img src=\"ASSET://localhost/%2Fhome%2Fme%2Fa.png\">",
       "<img src=\"asset://localhost/a%20b.png\"><img src=\"ASSET://localhost/%2Fhome%2Fme%2Fa.png\">"},
      {"<img src=\"asset://localhost/a.png?x=1\"><img src=\"asset://localhost/a:b\">", "<img><img>"},
      // A list number only as a plain integer.
      {"<ol start=\"10\"><li>x</li></ol><ol start=\"1e3\"></ol><ol start=\"-2\"></ol><ol start=\" 3\"></ol>",
       "<ol start=\"10\"><li>x</li></ol><ol></ol><ol></ol><ol></ol>"},
      {"<ol start=\"1234567890\"></ol><ul start=\"2\"></ul>", "<ol></ol><ul></ul>"},
  };
  // The output is a parsed tree written out again, not edited text. That explains the tbody nobody
  // wrote, the missing slash in void tags and the double quotes around attributes.
  for (auto const& c : cases) EXPECT_EQ(mr::sanitize_html(c.in), c.out) << c.in;
}

TEST(Sanitizer, AttributeFilterVerdicts) {
  using V = mr::AttributeVerdict;
  // Replace means that the value is valid once trimmed and lowered, and the normal form comes with
  // the verdict; an empty alignment matches nothing and is removed.
  EXPECT_EQ(mr::sanitizer_attribute_filter("td", "align", "Right").verdict, V::Replace);
  EXPECT_EQ(mr::sanitizer_attribute_filter("td", "align", "Right").replacement, "right");
  EXPECT_EQ(mr::sanitizer_attribute_filter("th", "align", "").verdict, V::Remove);
  EXPECT_EQ(mr::sanitizer_attribute_filter("span", "dir", " auto ").replacement, "auto");
  EXPECT_EQ(mr::sanitizer_attribute_filter("img", "src", "data:image/gif;base64,R0").verdict, V::Keep);
  // The same data URL is kept as an img src and removed as a title, so the rule looks at values
  // outside URL attributes too.
  EXPECT_EQ(mr::sanitizer_attribute_filter("img", "title", "data:image/gif;base64,R0").verdict, V::Remove);
  EXPECT_EQ(mr::sanitizer_attribute_filter("a", "href", "https://x").verdict, V::Keep);
}

}  // namespace
