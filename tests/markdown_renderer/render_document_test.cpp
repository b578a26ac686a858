/*
 * Exercises whole-document rendering, in which page breaks, math, a few inline tags and image
 * widths are handled around the Markdown conversion and the result is sanitised. Exact tables
 * cover each feature, and a document using none of them must equal plain conversion plus
 * sanitising. Other tests parse the output with Gumbo to see what a browser would build, feed in
 * huge or malformed text, and compare parallel calls with a single one. Expected strings show
 * sanitised HTML, hence br without a slash and rel on links.
 */
#include <gtest/gtest.h>
#include <gumbo.h>

#include <string>
#include <thread>
#include <vector>

#include "markdown_renderer/converter.hpp"
#include "markdown_renderer/render_document.hpp"
#include "markdown_renderer/sanitizer.hpp"
#include "support/text.hpp"

namespace mr = tolv::markdown_renderer;

namespace {

constexpr char kPageBreak[] = "<div class=\"tolv-page-break\" data-tolv-page-break=\"true\"></div>";

TEST(RenderMarkdownHtml, Golden) {
  struct Case {
    std::string body, html;
  };
  // A page break is a comment alone on its line, in upper or lower case and even behind four
  // spaces, which would otherwise mean code; with doubled inner spaces it is an ordinary comment
  // and disappears. Unclosed or escaped comments stay as text. Math is escaped into a span whose
  // flag is true for the $$ form, and nothing inside code is touched. A width applies to the image
  // directly before it, so the neighbours of b.png in the image case get none.
  std::vector<Case> cases = {
      {"", ""},
      {"a\n\n<!-- pagebreak -->\n\nb", std::string("<p>a</p>\n") + kPageBreak + "\n<p>b</p>\n"},
      {"\n  <!-- PAGEBREAK -->  \n", std::string(kPageBreak) + "\n"},
      {"    <!-- pagebreak -->\n", std::string(kPageBreak) + "\n"},
      {"<!--  pagebreak  -->\n\nx", "<p>x</p>\n"},
      {"a\n<!-- pagebreak -->", "<p>a<br>\nTOLV_PAGE_BREAK_SENTINEL_D9A1F48C</p>\n"},
      {"```\n<!-- pagebreak -->\n```",
       "<pre class=\"syntax-highlighting\"><code>&lt;!-- pagebreak --&gt;\n</code></pre>\n"},
      {"a\n<!-- c -->\nb", "<p>a</p>\n<p>b</p>\n"},
      {"a <!-- never", "<p>a &lt;!-- never</p>\n"},
      {"\\<!-- seen -->", "<p>&lt;!-- seen --&gt;</p>\n"},
      {"Press <kbd>Ctrl</KBD> and <BR/> <u>u</u> <span dir='RTL'>r</span>",
       "<p>Press <kbd>Ctrl</kbd> and <br> <u>u</u> <span dir=\"rtl\">r</span></p>\n"},
      {"<span dir=up>x</span> <b>bold?</b>", "<p>x</span> bold?</p>\n"},
      {"$a<b$ and \\(c\\)",
       "<p><span class=\"tolv-math-source\" data-math-display=\"false\">a&lt;b</span> and <span "
       "class=\"tolv-math-source\" data-math-display=\"false\">c</span></p>\n"},
      {"$$\nx<y\n$$", "<p><span class=\"tolv-math-source\" data-math-display=\"true\">\nx&lt;y\n</span></p>\n"},
      {"`$x$` and `<kbd>`", "<p><code>$x$</code> and <code>&lt;kbd&gt;</code></p>\n"},
      {"![a](x.png) ![b](y.png){width=300} ![c](z.png)",
       "<p><img src=\"x.png\" alt=\"a\"> <img src=\"y.png\" alt=\"b\" width=\"300\"> <img src=\"z.png\" "
       "alt=\"c\"></p>\n"},
      {"![p](my pic.png){width=64}", "<p><img src=\"my%20pic.png\" alt=\"p\" width=\"64\"></p>\n"},
      {"한국어**강조**입니다", "<p>한국어<strong>강조</strong>입니다</p>\n"},
      {"**강조**입니다 그리고 ~~취소~~됨", "<p><strong>강조</strong>입니다 그리고 <del>취소</del>됨</p>\n"},
      {"<div onclick=x>raw</div>\n\n[j](javascript:alert(1))", "\n<p><a rel=\"noopener noreferrer\">j</a></p>\n"},
      {"![x](data:image/png;base64,AAA+/=) ![s](data:image/svg+xml;base64,AAA) ![a](asset://localhost/a.png)",
       "<p><img src=\"data:image/png;base64,AAA+/=\" alt=\"x\"> <img alt=\"s\"> <img "
       "src=\"asset://localhost/a.png\" alt=\"a\"></p>\n"},
  };
  for (auto const& c : cases) EXPECT_EQ(mr::render_markdown_html(c.body), c.html) << c.body;
}


TEST(RenderMarkdownHtml, DocumentWithoutPassFeaturesEqualsPlainConversion) {
  // The sample covers footnotes, a task list, a table, fenced code and a raw block, so that a pass
  // which rewrites ordinary Markdown by accident shows up as a difference.
  std::string body =
      "# Title\n\nSome *emphasis*, **strong**, `code` and a [link](https://example.com \"t\").\nSecond line.\n\n"
      "- one\n- two\n  1. nested\n\n> quote\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\n```js\nconst x = 1;\n```\n\n"
      "- [x] task\n\nfoot[^1]\n\n[^1]: note\n\n![alt](img.png \"title\")\n\n<div>raw</div>\n\n---\n";
  EXPECT_EQ(mr::render_markdown_html(body), mr::sanitize_html(mr::convert_markdown_to_html(body)));
}

// Declared early because the table of reproducers below needs it before its definition.
std::string repeat(std::string const& s, size_t n);

// The text of a one-paragraph rendering, as the parser and the sanitiser leave it.
std::string outside_math(std::string const& text) {
  // How many replacement characters a broken sequence yields is up to the decoder. Rendering the
  // same bytes as plain text gives the expected value without fixing that number.
  std::string html = mr::render_markdown_html(text);
  // Cuts "<p>" (3) from the front and "</p>" with its line break (5) from the end: "<p>ab</p>\n"
  // has 10 characters, and 10 - 3 - 5 leaves the 2 of "ab". Anything but a single paragraph would
  // be cut wrongly.
  return html.substr(3, html.size() - 3 - 5);
}

// Faults found by running the GitHub Flavored Markdown examples, generated documents and hostile inputs through
// the pipeline: one row per reproducer.
TEST(RenderMarkdownHtml, FaultReproducers) {
  struct Case {
    std::string body, html;
  };
  std::string const pre = "<pre class=\"syntax-highlighting\"><code>";
  // The fenced js item takes its expected code from a separate rendering, so it holds whatever
  // markup the highlighter chooses. Strings with a NUL are given their length, 7 for "$m\0ath$",
  // or they would end at that byte. Literals are split after a hex escape where the next letter is
  // itself a hex digit and would be read as part of it.
  std::vector<Case> cases = {
      // Code inside containers and code spans over line ends stay code.
      {"> ```\n> $x$ and <!-- c --> \\(y\\)\n> ```\n",
       "<blockquote>\n" + pre + "$x$ and &lt;!-- c --&gt; \\(y\\)\n</code></pre>\n</blockquote>\n"},
      {"> ```\n> <kbd>k</kbd>\n> ```\n", "<blockquote>\n" + pre + "&lt;kbd&gt;k&lt;/kbd&gt;\n</code></pre>\n</blockquote>\n"},
      {"- ```js\n  let s = \"$a$\";\n  ```\n",
       "<ul>\n<li>\n" + mr::render_markdown_html("```js\nlet s = \"$a$\";\n```\n") + "</li>\n</ul>\n"},
      {"`a\n$x$ b`\n", "<p><code>a $x$ b</code></p>\n"},
      // Placeholders are inert to emphasis.
      {"_<kbd>x</kbd>_", "<p><em><kbd>x</kbd></em></p>\n"},
      {"__<u>x</u>__", "<p><strong><u>x</u></strong></p>\n"},
      {"_<span dir=rtl>x</span>_", "<p><em><span dir=\"rtl\">x</span></em></p>\n"},
      // Anchors come from the visible text.
      {"# <kbd>a</kbd> $b$ title\n\n[go](#a-b-title)",
       "<h1><a href=\"#a-b-title\" class=\"anchor\" id=\"heading-a-b-title\" rel=\"noopener noreferrer\"></a><kbd>a</kbd> "
       "<span class=\"tolv-math-source\" data-math-display=\"false\">b</span> title</h1>\n<p><a href=\"#a-b-title\" "
       "rel=\"noopener noreferrer\">go</a></p>\n"},
      {"# 한국어**강조**입니다",
       "<h1><a href=\"#한국어강조입니다\" class=\"anchor\" id=\"heading-한국어강조입니다\" rel=\"noopener noreferrer\"></a>"
       "한국어<strong>강조</strong>입니다</h1>\n"},
      // 20,000 equal headings (once 16.8 s): each repeat counts on from the last counter used.
      {repeat("# x\n", 20000), [] {
         std::string html;
         for (int i = 0; i < 20000; ++i) {
           // The first heading has no suffix and the second starts at 1, so the last of the 20,000
           // is x-19999.
           std::string slug = i == 0 ? "x" : "x-" + std::to_string(i);
           html += "<h1><a href=\"#" + slug + "\" class=\"anchor\" id=\"heading-" + slug +
                   "\" rel=\"noopener noreferrer\"></a>x</h1>\n";
         }
         return html;
       }()},
      // Math gets the byte repair the rest of the text gets.
      {std::string("$m\0ath$", 7), "<p><span class=\"tolv-math-source\" data-math-display=\"false\">m\xEF\xBF\xBD" "ath</span></p>\n"},
      {"$m\xE0\x80\xAF$",
       "<p><span class=\"tolv-math-source\" data-math-display=\"false\">" + outside_math("m\xE0\x80\xAF") + "</span></p>\n"},
      {"\\(a\xFF" "b\\)", "<p><span class=\"tolv-math-source\" data-math-display=\"false\">a\xEF\xBF\xBD" "b</span></p>\n"},
      // Brackets in URLs are percent-encoded.
      {"<http://a/[x]>", "<p><a href=\"http://a/%5Bx%5D\" rel=\"noopener noreferrer\">http://a/[x]</a></p>\n"},
      {"![i](a[1].png)", "<p><img src=\"a%5B1%5D.png\" alt=\"i\"></p>\n"},
      // A link destination or a reference definition holding `\\(` is a link, not a formula.
      {"[link](\\(foo\\))", "<p><a href=\"(foo)\" rel=\"noopener noreferrer\">link</a></p>\n"},
      {"[V8][]\n\n[V8]: https://e.org/V8_\\(engine\\)\n",
       "<p><a href=\"https://e.org/V8_(engine)\" rel=\"noopener noreferrer\">V8</a></p>\n"},
      // An ordered list keeps its start.
      {"10. ten\n11. eleven\n", "<ol start=\"10\">\n<li>ten</li>\n<li>eleven</li>\n</ol>\n"},
  };
  for (auto const& c : cases) EXPECT_EQ(mr::render_markdown_html(c.body), c.html) << c.body;
}

struct Markup {
  int img_count = 0;
  int element_count = 0;
  std::vector<std::string> attributes;  // "element@name"
};

void walk(GumboNode const* node, Markup& m) {
  // Text and comments end the recursion here, so an escaped "<img" in a text or an attribute value
  // is not counted.
  if (node->type != GUMBO_NODE_ELEMENT) return;
  GumboElement const& el = node->v.element;
  ++m.element_count;
  if (el.tag == GUMBO_TAG_IMG) ++m.img_count;
  for (unsigned i = 0; i < el.attributes.length; ++i) {
    auto const* a = static_cast<GumboAttribute const*>(el.attributes.data[i]);
    m.attributes.push_back(std::string(gumbo_normalized_tagname(el.tag)) + "@" + a->name);
  }
  for (unsigned i = 0; i < el.children.length; ++i) walk(static_cast<GumboNode const*>(el.children.data[i]), m);
}

// What a browser would build from the HTML.
Markup parse_markup(std::string const& html) {
  GumboOutput* out = gumbo_parse(html.c_str());
  Markup m;
  // The tree is freed right after the walk, so the walk copies the names into strings and keeps no
  // pointer into it.
  walk(out->root, m);
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return m;
}

TEST(RenderMarkdownHtml, ProtectedSpansInAttributesNeverBecomeMarkup) {
  // Each body puts math or an allowed tag next to a raw img inside alt text, a title or a link. If
  // the protected part came back as markup within an attribute, its first quote would end the
  // value and the rest would be read as attributes or tags.
  std::vector<std::string> bodies = {
      "![$a$ <img src=x onerror=alert(1)>](p.png)",
      "![\\(a\\) <img src=x onerror=alert(1)>](p.png)",
      "![<kbd>k</kbd> <img src=x onerror=alert(1)>](p.png)",
      "![<span dir=rtl>k</span> <img src=x onerror=alert(1)>](p.png)",
      "![a](p.png \"$x$ <img src=x onerror=alert(1)>\")",
      "![a](p.png \"<span dir=rtl> <img src=x onerror=alert(1)>\")",
      "[$x$ <img src=x onerror=alert(1)>](u \"$y$\")",
  };
  for (auto const& body : bodies) {
    std::string html = mr::render_markdown_html(body);
    Markup m = parse_markup(html);
    // Bodies that start with "!" are one image and must give exactly one img element. The link
    // body must give none, since its raw img is dropped.
    EXPECT_EQ(m.img_count, body.starts_with("!") ? 1 : 0) << body << "\n" << html;
    for (auto const& attr : m.attributes) {
      std::string name = attr.substr(attr.find('@') + 1);
      EXPECT_FALSE(name.starts_with("on")) << attr << " in " << html;
    }
  }
  // Outside tags the restored spans are markup as usual.
  std::string html = mr::render_markdown_html("![$a$ <img src=x onerror=alert(1)>](p.png) $b$");
  // Inside the alt text the math span returns fully escaped, tags included; the second formula,
  // outside any tag, is a real span.
  EXPECT_NE(html.find("alt=\"&lt;span class=&quot;tolv-math-source&quot; data-math-display=&quot;false&quot;&gt;a"
                      "&lt;/span&gt; &lt;img src=x onerror=alert(1)&gt;\""),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("> <span class=\"tolv-math-source\" data-math-display=\"false\">b</span>"), std::string::npos)
      << html;
}

TEST(RenderDocument, FrontMatterHeadingsAndBlocks) {
  auto r = mr::render_document("---\ntitle: A\n---\n# H\n\ntext\n");
  EXPECT_EQ(r.html.find("title"), std::string::npos) << r.html;
  EXPECT_NE(r.html.find("<h1>"), std::string::npos);
  ASSERT_EQ(r.headings.size(), 1u);
  EXPECT_EQ(r.headings[0].source_start, 4u);
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_EQ(r.blocks[0].kind, "heading");
  EXPECT_EQ(r.blocks[1].source_start, 6u);

  // Front matter with nothing after it is an empty document, not an error.
  auto only = mr::render_document("---\ntitle: A\n---\n");
  EXPECT_EQ(only.html, "");
  EXPECT_TRUE(only.headings.empty());
  EXPECT_TRUE(only.blocks.empty());
}

std::string repeat(std::string const& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(RenderDocument, HostileInputRendersWithoutFailing) {
  // These inputs aim at deep nesting, long runs of unmatched delimiters, unclosed constructs and
  // text that looks like a sentinel. The first one has 9 characters, so its length of 10 also
  // takes in the literal's closing NUL.
  std::vector<std::string> inputs = {
      std::string("a\0b\0\n# \0\n", 10),
      repeat("> ", 10000) + "deep",
      repeat("- ", 10000) + "deep",
      [] {
        std::string s;
        // The indentation climbs from 0 to 78 spaces and drops back to 0 after every 40 items, so
        // nested lists keep opening and closing.
        for (int i = 0; i < 10000; ++i) s += std::string(static_cast<size_t>(i % 40) * 2, ' ') + "- x\n";
        return s;
      }(),
      [] {
        std::string s;
        // The indentation grows by two per line up to 1,998 spaces, about a megabyte in all, with
        // an unpaired backtick on each line.
        for (int i = 0; i < 1000; ++i) s += std::string(static_cast<size_t>(i) * 2, ' ') + "- $x$ `a\n";
        return s;
      }(),
      repeat("> - ", 5000) + "```\n" + repeat(repeat("> ", 5000) + "$x$\n", 20),
      " " + repeat("`", 1500) + repeat("x `` y\n", 5000),
      repeat("<span dir=rtl><kbd>", 5000),
      std::string(1 << 20, 'x'),
      "```\nunclosed fence\n" + repeat("$$\n", 3),
      "$$\nunclosed math\n\\[\n<!-- unclosed comment\n",
      repeat("$a$$", 20000),
      repeat("`", 20000) + "x",
      repeat("<", 20000) + ">",
      repeat("한**", 20000),
      repeat("[^1]", 2000) + "\n\n[^1]: x",
      tolv::text::lossy_utf8("\xff\xfe# \xc3\x28 \xe2\x82 $x\xa0$\n"),
      repeat(".TOLVMATHSENTINELD9A1F48C0.", 100) + " $x$ .TOLVSAFEHTMLSENTINELD9A1F48C0. <kbd>",
  };
  for (auto const& input : inputs) {
    auto r = mr::render_document(input);
    // The exact HTML does not matter here: the call must return, and its output must be valid
    // UTF-8. Only 40 bytes of the input are printed, as some are very long.
    EXPECT_TRUE(tolv::text::is_valid_utf8(r.html)) << input.substr(0, 40);
  }
}

}  // namespace

namespace {

TEST(RenderDocument, ConcurrentCallsAgreeWithASingleCall) {
  // The source touches math, inline tags, an image width, highlighting, a table, a footnote and a
  // page break, so state shared between calls in one of these stages could show up as a
  // difference.
  std::string source =
      "---\nk: v\n---\n# T $x$\n\n한국어**강조**입니다 <kbd>K</kbd> ![i](a b.png){width=100}\n\n```js\nlet a;\n```\n\n"
      "| a |\n|:-:|\n| b |\n\nx[^1]\n\n[^1]: n\n\n<!-- pagebreak -->\n";
  // Taken before any thread starts, as the reference for all of them.
  auto expected = mr::render_document(source).html;
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t) {
    // The slots exist before the threads do and each thread writes only its own, so no lock is
    // needed. The index is captured by value because the loop goes on changing it.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) results[t] = mr::render_document(source).html;
    });
  }
  // Joining comes before the comparison, which would otherwise read strings that are still being
  // written. Each slot then holds the last of its 20 renderings.
  for (auto& th : threads) th.join();
  for (auto const& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
