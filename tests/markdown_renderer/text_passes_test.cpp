/*
 * Checks the passes that rework Markdown before conversion and HTML after it. Math, inline tags
 * and emphasis boundaries are marked with sentinels made of a prefix, a number and a dot, and a
 * later step finds them again by number. Page breaks become one fixed word, comments vanish but
 * leave their newlines, and image widths are lifted out and put back by image order. Fenced code
 * has to come through each pass unchanged.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "markdown_renderer/cjk_emphasis.hpp"
#include "markdown_renderer/html_comments.hpp"
#include "markdown_renderer/image_widths.hpp"
#include "markdown_renderer/math.hpp"
#include "markdown_renderer/page_breaks.hpp"
#include "markdown_renderer/safe_inline_html.hpp"
#include "markdown_renderer/sentinel.hpp"

namespace mr = tolv::markdown_renderer;

namespace {

// These prefixes hold for input that does not contain them; otherwise the passes lengthen them, as
// UniquePrefixAvoidsTheText shows.
constexpr char kMath[] = ".TOLVMATHSENTINELD9A1F48C";
constexpr char kSafe[] = ".TOLVSAFEHTMLSENTINELD9A1F48C";

TEST(PageBreakSentinels, WholeLinesOutsideFences) {
  struct Case {
    std::string in, out;
  };
  // The comment has to fill the line, with one space on either side of the word; case and
  // surrounding blanks do not matter. Those blanks and a carriage return go with it, while the
  // newline stays.
  std::vector<Case> cases = {
      {"<!-- pagebreak -->\n", "TOLV_PAGE_BREAK_SENTINEL_D9A1F48C\n"},
      {"  <!-- PAGEBREAK -->  ", "TOLV_PAGE_BREAK_SENTINEL_D9A1F48C"},
      {"    <!-- PageBreak -->\r\n", "TOLV_PAGE_BREAK_SENTINEL_D9A1F48C\n"},
      {"<!--pagebreak-->\n", "<!--pagebreak-->\n"},
      {"<!--  pagebreak -->\n", "<!--  pagebreak -->\n"},
      {"```\n<!-- pagebreak -->\n```\n", "```\n<!-- pagebreak -->\n```\n"},
      {"x <!-- pagebreak -->\n", "x <!-- pagebreak -->\n"},
  };
  for (auto const& c : cases) EXPECT_EQ(mr::insert_page_break_sentinels(c.in), c.out) << c.in;
}

TEST(HtmlComments, RemovedKeepingLines) {
  struct Case {
    std::string in, out;
  };
  // Newlines inside a removed comment are kept, so one over three lines leaves two newlines and
  // the line count holds. The "<" of an unclosed comment is escaped so that it shows as text. A
  // fence line inside a comment opens nothing: after "-->x" the remaining fence line is the
  // opener.
  std::vector<Case> cases = {
      {"a\n<!-- c -->\nb\n", "a\n\nb\n"},
      {"a <!-- c --> b <!-- d -->c", "a  b c"},
      {"<!-- one\ntwo\nthree --> after\nnext", "\n\n after\nnext"},
      {"\\<!-- kept -->", "\\<!-- kept -->"},
      {"`<!-- code -->` x", "`<!-- code -->` x"},
      {"a <!-- never closed\nb", "a &lt;!-- never closed\nb"},
      {"<!-- open\n```\n-->x\n```\n", "\n\nx\n```\n"},
      {"```\n<!-- in fence -->\n```\n", "```\n<!-- in fence -->\n```\n"},
      {"    <!-- indented -->\n", "    <!-- indented -->\n"},
      {"<!-- a --><!-- b\n\nc -->d", "\n\nd"},
      {"<!-->", "&lt;!-->"},
  };
  for (auto const& c : cases) EXPECT_EQ(mr::strip_html_comments(c.in), c.out) << c.in;
}

std::string math_sentinel(size_t n) { return std::string(kMath) + std::to_string(n) + "."; }

TEST(Math, InlineAndDisplayForms) {
  struct Case {
    std::string in;
    std::string out;
    std::vector<mr::MathEntry> entries;
  };
  std::string s0 = math_sentinel(0);
  // An opening dollar must not be followed by a space, nor a closing one preceded by a space or
  // followed by a letter or underscore. Backslashes before a parenthesis pair up: after two the
  // parenthesis is content, after three the first two are content and the third closes. Display
  // forms need their lines to themselves. A $$ block that is not closed leaves its lines alone,
  // even the $x$ in them.
  std::vector<Case> cases = {
      {"$x$", s0, {{"x", false}}},
      {"$ x$", "$ x$", {}},
      {"$x $", "$x $", {}},
      {"costs $5 and $10", "costs $5 and $10", {}},
      {"$x$y", "$x$y", {}},
      {"$x$_", "$x$_", {}},
      {"$x$.", s0 + ".", {{"x", false}}},
      {"$a \\$ b$", s0, {{"a \\$ b", false}}},
      {"$`a$b`$", s0, {{"`a$b`", false}}},
      {"$a$$b$", s0, {{"a$$b", false}}},
      {"\\$x$", "\\$x$", {}},
      {"\\(\\)", s0, {{"", false}}},
      {"\\(a \\\\) b\\)", s0, {{"a \\\\) b", false}}},
      {"\\(a \\\\\\) b\\)", s0 + " b\\)", {{"a \\\\", false}}},
      {"$$$$", s0, {{"", true}}},
      {"  $$x^2$$  ", "  " + s0 + "  ", {{"x^2", true}}},
      {"see $$x$$", "see $$x$$", {}},
      {"\\[a\\] b", "\\[a\\] b", {}},
      {"\\[a\\]", s0, {{"a", true}}},
      {"$$\nx^2\n$$\nafter", s0 + "\nafter", {{"\nx^2\n", true}}},
      {"$$\r\nx^2\r\n$$\r\n", s0 + "\n", {{"\r\nx^2\r\n", true}}},
      {"\\[\na\n\\]", s0, {{"\na\n", true}}},
      {"$$\n$x$\nmore", "$$\n$x$\nmore", {}},
      {"```\n$x$\n```\n    $y$\n`$z$`", "```\n$x$\n```\n    $y$\n`$z$`", {}},
      {"$x$ and $y$", s0 + " and " + math_sentinel(1), {{"x", false}, {"y", false}}},
  };
  for (auto const& c : cases) {
    auto r = mr::protect_math(c.in);
    EXPECT_EQ(r.text, c.out) << c.in;
    EXPECT_EQ(r.entries, c.entries) << c.in;
    EXPECT_EQ(r.prefix, kMath);
  }
}

// Link destinations and reference definitions hold no formula: `\\(` there is an escaped parenthesis of the URL.
TEST(Math, NoneInLinkDestinationsOrDefinitions) {
  std::string s0 = math_sentinel(0);
  std::string s1 = math_sentinel(1);
  struct Case {
    std::string in, out;
  };
  // Numbers go only to formulas that are taken out, so with a link between $x$ and $y$ the second
  // is still number 1.
  std::vector<Case> cases = {
      {"[link](\\(foo\\))", "[link](\\(foo\\))"},
      {"[a](<\\(b\\)>) and \\(x\\)", "[a](<\\(b\\)>) and " + s0},
      {"[a](/u \"t \\(x\\)\") \\(y\\)", "[a](/u \"t \\(x\\)\") " + s0},
      {"$x$ [a](\\(b\\)) $y$", s0 + " [a](\\(b\\)) " + s1},
      {"![i](p_\\(1\\).png)", "![i](p_\\(1\\).png)"},
      {"[V8]: https://e.org/V8_\\(JavaScript_engine\\)\n", "[V8]: https://e.org/V8_\\(JavaScript_engine\\)\n"},
      {"> [r]: /x_\\(a\\) \"$t$\"\n", "> [r]: /x_\\(a\\) \"$t$\"\n"},
      // Brackets that are no link keep their formulas.
      {"[a] \\(x\\)", "[a] " + s0},
      {"[a] (\\(x\\))", "[a] (" + s0 + ")"},
      {"\\[a\\]: \\(x\\)", "\\[a\\]: " + s0},
      {"`](\\(x\\))` \\(y\\)", "`](\\(x\\))` " + s0},
  };
  for (auto const& c : cases) EXPECT_EQ(mr::protect_math(c.in).text, c.out) << c.in;
}

// Declared here because the definition stands further down, beside the emphasis tests.
std::string marked(std::string const& in);

// The passes see code where the parser does: inside block quotes and list items, and in code spans over lines.
TEST(CodeInContainers, EveryPassLeavesItAlone) {
  std::string s0 = math_sentinel(0);
  struct Case {
    std::string in, math_out;
  };
  // In each source $x$ stands inside code and must survive, while $y$ stands outside and must
  // become sentinel 0. In the row that opens with two backticks, that run finds no partner and is
  // plain text; the single one after "a" opens the span that holds $x$.
  std::vector<Case> cases = {
      {"> ```\n> $x$\n> ```\n$y$", "> ```\n> $x$\n> ```\n" + s0},
      {"- ```\n  $x$\n  ```\n", "- ```\n  $x$\n  ```\n"},
      {"1. a\n\n   ~~~\n   $x$\n   ~~~\n", "1. a\n\n   ~~~\n   $x$\n   ~~~\n"},
      {"> - ```\n>   $x$\n>   ```\n", "> - ```\n>   $x$\n>   ```\n"},
      {">     $x$\n", ">     $x$\n"},
      {"- a\n\n      $x$\n", "- a\n\n      $x$\n"},
      // The fence ends with the container that holds it.
      {"- ```\n  $x$\nb $y$\n", "- ```\n  $x$\nb " + s0 + "\n"},
      {"> ```\n$y$\n", "> ```\n" + s0 + "\n"},
      // A nested list item is no indented code.
      {"- a\n  - b\n    - c $y$\n", "- a\n  - b\n    - c " + s0 + "\n"},
      // Code spans run over line ends within a paragraph, not past its end.
      {"`a\n$x$ b`\n", "`a\n$x$ b`\n"},
      {"> `a\n> $x$ b`\n", "> `a\n> $x$ b`\n"},
      {"`a\n\n$y$ b`\n", "`a\n\n" + s0 + " b`\n"},
      {"`a\n# $y$ b`\n", "`a\n# " + s0 + " b`\n"},
      {"``a`\n$x$`\n", "``a`\n$x$`\n"},
      {"\\`$y$`", "\\`" + s0 + "`"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(mr::protect_math(c.in).text, c.math_out) << c.in;
    std::string tagged = c.in;
    // Puts an inline tag, a comment and an annotated image where $x$ was, so each further pass
    // would find something if it looked into the code. The replacement holds no $x$, so searching
    // from the start again comes to an end.
    for (size_t at = tagged.find("$x$"); at != std::string::npos; at = tagged.find("$x$")) {
      tagged.replace(at, 3, "<kbd><!-- c -->![a](b.png){width=300}");
    }
    if (tagged == c.in) continue;
    EXPECT_EQ(mr::strip_html_comments(tagged), tagged) << tagged;
    EXPECT_TRUE(mr::protect_safe_inline_html(tagged).tags.empty()) << tagged;
    // The width pass looks at code blocks only, not at code spans.
    bool block = c.in.find("```") != std::string::npos || c.in.find("    $x$") != std::string::npos;
    if (block) EXPECT_TRUE(mr::extract_image_widths(tagged).widths.empty()) << tagged;
  }
  EXPECT_EQ(mr::insert_page_break_sentinels("- ```\n  <!-- pagebreak -->\n  ```\n"),
            "- ```\n  <!-- pagebreak -->\n  ```\n");
  EXPECT_EQ(marked("> ```\n> 한**강**\n> ```\n"), "> ```\n> 한**강**\n> ```\n");
}

TEST(Sentinels, UniquePrefixAvoidsTheText) {
  EXPECT_EQ(mr::unique_sentinel(kMath, "plain"), kMath);
  // The text holds the prefix bare and with one X, so X is appended until the result is absent:
  // none and one are taken, two is free.
  std::string text = std::string("mentions ") + kMath + " and " + kMath + "X";
  EXPECT_EQ(mr::unique_sentinel(kMath, text), std::string(kMath) + "XX");
  auto r = mr::protect_math(text + " $x$");
  EXPECT_EQ(r.prefix, std::string(kMath) + "XX");
  EXPECT_NE(r.text.find(std::string(kMath) + "XX0."), std::string::npos);
}

TEST(Sentinels, RestoreOnlyValidNumbers) {
  // The rule gets the number read and appends to the output. With a count of 2 only 0 and 1 are
  // valid; .P2., a number too long for size_t or a missing closing dot leaves the text as it
  // stands.
  auto rule = [](std::string& out, size_t n) { out += "<" + std::to_string(n) + ">"; };
  struct Case {
    std::string in, out;
  };
  std::string p = ".P";
  std::vector<Case> cases = {
      {"a .P0. b .P1.", "a <0> b <1>"},
      {".P2.", ".P2."},
      {".Px", ".Px"},
      {".P0_", ".P0_"},
      {".P0", ".P0"},
      {".P99999999999999999999999.", ".P99999999999999999999999."},
      {".p0.", ".p0."},
  };
  for (auto const& c : cases) EXPECT_EQ(mr::restore_sentinels(c.in, p, 2, rule), c.out) << c.in;
}

TEST(Sentinels, ReplacementInsideATagIsEscaped) {
  // The same sentinel is restored twice: raw in running text, but escaped inside a tag, where the
  // quotes of the replacement would otherwise end the alt value.
  auto rule = [](std::string& out, size_t) { out += "<span dir=\"rtl\">"; };
  EXPECT_EQ(mr::restore_sentinels("<img alt=\".P0.\"> .P0.", ".P", 1, rule),
            "<img alt=\"&lt;span dir=&quot;rtl&quot;&gt;\"> <span dir=\"rtl\">");
}

std::string safe_sentinel(size_t n) { return std::string(kSafe) + std::to_string(n) + "."; }

TEST(SafeInlineHtml, CanonicalTagsOnly) {
  struct Case {
    std::string in;
    std::vector<std::string> tags;
  };
  // Accepted tags are rewritten in one spelling: lower case, quoted dir, no slash in br. An
  // opening tag with another attribute is refused, but a closing tag is judged alone, so
  // "<span>a</span>" yields just "</span>".
  std::vector<Case> cases = {
      {"<kbd>Ctrl</kbd>", {"<kbd>", "</kbd>"}},
      {"<KBD>x</KBD>", {"<kbd>", "</kbd>"}},
      {"<br> <br/> <br /> <BR>", {"<br>", "<br>", "<br>", "<br>"}},
      {"<br class=x>", {}},
      {"<span dir=rtl>a</span>", {"<span dir=\"rtl\">", "</span>"}},
      {"<span dir='RTL'>", {"<span dir=\"rtl\">"}},
      {"<span DIR = \"rtl\" >", {"<span dir=\"rtl\">"}},
      {"<span>a</span>", {"</span>"}},
      {"<span dir=rtl lang=ar>a</span>", {"</span>"}},
      {"<span dir=up>a</span>", {"</span>"}},
      {"<sup/> <kbd id=a>", {}},
      {"\\<kbd>", {}},
      {"<!-- c --> <?php ?> </br> </>", {}},
      {"<u>a</u><mark>b</mark><sub>c</sub><sup>d</sup>", {"<u>", "</u>", "<mark>", "</mark>", "<sub>", "</sub>",
                                                          "<sup>", "</sup>"}},
      {"`<kbd>`\n```\n<kbd>\n```\n    <kbd>", {}},
      {"<kbd\r>", {}},
  };
  for (auto const& c : cases) EXPECT_EQ(mr::protect_safe_inline_html(c.in).tags, c.tags) << c.in;

  auto r = mr::protect_safe_inline_html("a <kbd>b</kbd> <b>c</b>");
  EXPECT_EQ(r.text, "a " + safe_sentinel(0) + "b" + safe_sentinel(1) + " <b>c</b>");
}

TEST(SpanDir, Values) {
  EXPECT_EQ(mr::parse_span_dir("dir=auto"), std::optional<std::string_view>("auto"));
  // Blanks inside the quotes are trimmed and case is folded before the value is compared.
  EXPECT_EQ(mr::parse_span_dir(" dir = ' LTR ' "), std::optional<std::string_view>("ltr"));
  EXPECT_FALSE(mr::parse_span_dir("dir=\"rtl"));
  EXPECT_FALSE(mr::parse_span_dir("dir"));
  EXPECT_FALSE(mr::parse_span_dir("dir rtl"));
  EXPECT_FALSE(mr::parse_span_dir("dirx=rtl"));
  EXPECT_EQ(mr::span_dir_tag("auto"), "<span dir=\"auto\">");
}

TEST(ImageWidths, AnnotationsAndDestinations) {
  using W = std::optional<uint16_t>;
  struct Case {
    std::string in, out;
    std::vector<W> widths;
  };
  // Each image matched gets one entry, empty if the annotation is absent or refused, so that
  // positions line up with the images. The accepted range is 64 to 4096, and a refused annotation
  // stays in the text. Spaces become %20 only in a relative path whose extension, before any
  // query, is a recognised image type; a destination in angle brackets is left as it is. Images in
  // fenced or indented code get no entry at all.
  std::vector<Case> cases = {
      {"![a](b.png){width=300}", "![a](b.png)", {300}},
      {"![a](b.png){width=64} ![a](b.png){width=4096}", "![a](b.png) ![a](b.png)", {64, 4096}},
      {"![a](b.png){width=0300}", "![a](b.png)", {300}},
      {"![a](b.png){width=63}", "![a](b.png){width=63}", {W()}},
      {"![a](b.png){width=4097}", "![a](b.png){width=4097}", {W()}},
      {"![a](b.png){width=}", "![a](b.png){width=}", {W()}},
      {"![a](b.png){width=30px}", "![a](b.png){width=30px}", {W()}},
      {"![a](b.png){width=+300}", "![a](b.png){width=+300}", {W()}},
      {"![a](b.png){width= 300}", "![a](b.png){width= 300}", {W()}},
      {"![a](b.png) {width=300}", "![a](b.png) {width=300}", {W()}},
      {"![a](b.png){width=300}{x}", "![a](b.png){width=300}{x}", {W()}},
      {"![a](https://x/y){width=100} ![a](data:x){width=100} ![a](noext){width=100}",
       "![a](https://x/y) ![a](data:x) ![a](noext)",
       {100, 100, 100}},
      {"![a](my pic.png)", "![a](my%20pic.png)", {W()}},
      {"![a](  my pic.png  )", "![a](my%20pic.png)", {W()}},
      {"![a](my pic.jpeg?x=1#y)", "![a](my%20pic.jpeg?x=1#y)", {W()}},
      {"![a](<my pic.png>)", "![a](<my pic.png>)", {W()}},
      {"![a](my pic.bmp)", "![a](my pic.bmp)", {W()}},
      {"![a](http://x/my pic.png)", "![a](http://x/my pic.png)", {W()}},
      {"![a](x.png) ![b](y.png){width=300}", "![a](x.png) ![b](y.png)", {W(), 300}},
      {"`![a](x.png){width=300}`", "`![a](x.png)`", {300}},
      {"```\n![a](x.png){width=300}\n```\n    ![a](x.png){width=300}",
       "```\n![a](x.png){width=300}\n```\n    ![a](x.png){width=300}",
       {}},
      {"![a [b]](x.png) ![a][ref] ![a\nb](x.png)", "![a [b]](x.png) ![a][ref] ![a\nb](x.png)", {}},
      {"![a\\](x.png)", "![a\\](x.png)", {}},
  };
  for (auto const& c : cases) {
    auto r = mr::extract_image_widths(c.in);
    EXPECT_EQ(r.text, c.out) << c.in;
    EXPECT_EQ(r.widths, c.widths) << c.in;
  }
}

TEST(ImageWidths, AppliedByOrder) {
  mr::ImageWidths widths = {std::nullopt, 300};
  // The empty first entry still uses up the first image. The third image is past the end of the
  // list and stays as it is.
  EXPECT_EQ(mr::apply_image_widths("<img src=\"a\" /><img src=\"b\" /><img src=\"c\">", widths),
            "<img src=\"a\" /><img src=\"b\" width=\"300\" /><img src=\"c\">");
  EXPECT_EQ(mr::apply_image_widths("<img src=\"b\"/>", {120}), "<img src=\"b\" width=\"120\" />");
  EXPECT_EQ(mr::apply_image_widths("<img src=\"b\">", {120}), "<img src=\"b\" width=\"120\">");
  EXPECT_EQ(mr::apply_image_widths("<img src=\"b\"", {120}), "<img src=\"b\"");
}

// Markers replaced by "|" for readable expectations.
std::string marked(std::string const& in) {
  auto r = mr::insert_cjk_boundaries(in);
  std::string out;
  for (size_t pos = 0;;) {
    size_t f = r.text.find(r.prefix, pos);
    if (f == std::string::npos) {
      out += r.text.substr(pos);
      break;
    }
    out += r.text.substr(pos, f - pos) + "|";
    // The search for the closing dot starts behind the prefix, so a dot within the prefix cannot
    // end the marker early. Each marker must have that dot: npos + 1 is 0 and would start the scan
    // over.
    pos = r.text.find('.', f + r.prefix.size()) + 1;
  }
  return out;
}

TEST(CjkEmphasis, MarkersAroundQualifyingRuns) {
  struct Case {
    std::string in, out;
  };
  // Markers go on both sides of a run. A closing run at the end of the text gets none, while an
  // opening run at its start does. Of four asterisks the first stays outside the markers and the
  // last three are inside; an escaped asterisk is no part of a run.
  std::vector<Case> cases = {
      {"한국어**강조**입니다", "한국어|**|강조|**|입니다"},
      {"**강조**입니다", "|**|강조|**|입니다"},
      {"한국어**강조**", "한국어|**|강조**"},
      {"日本**「強調」**です", "日本|**|「強調」|**|です"},
      {"한국어[링크](u)**강조**", "한국어[링크](u)|**|강조**"},
      {"한국어`코드`**강조**", "한국어`코드`|**|강조**"},
      {"한국어~~취소~~입니다 한~국", "한국어|~~|취소|~~|입니다 한~국"},
      {"한국어\\*강조*다", "한국어\\*강조|*|다"},
      {"가****나***다", "가*|***|나|***|다"},
      {"plain **text**", "plain **text**"},
      {"```\n한**강**\n```\n    한**강**", "```\n한**강**\n```\n    한**강**"},
  };
  for (auto const& c : cases) EXPECT_EQ(marked(c.in), c.out) << c.in;
  // With spaces on both sides the run can neither open nor close emphasis, so no number is used
  // up.
  EXPECT_EQ(mr::insert_cjk_boundaries("한국어 ** x").count, 0u);
}

TEST(CjkEmphasis, MarkersRemovedFromHtml) {
  std::string p = ".P_";
  // The count is 2, so .P_2. is out of range and stays, as do the forms without a number or
  // closing dot.
  EXPECT_EQ(mr::remove_cjk_boundaries("a.P_0.b.P_1.c .P_2. .P_x .P_0", p, 2), "abc .P_2. .P_x .P_0");
}

TEST(CjkEmphasis, Classes) {
  EXPECT_TRUE(mr::is_cjk(U'한'));
  EXPECT_TRUE(mr::is_cjk(U'の'));
  EXPECT_TRUE(mr::is_cjk(0x20000));
  EXPECT_FALSE(mr::is_cjk(0x3001));
  EXPECT_FALSE(mr::is_cjk(U'a'));
  // Punctuation is passed over to reach the letter next to it; if the text holds nothing else,
  // there is no result.
  EXPECT_EQ(mr::last_significant_char("가」."), std::optional<char32_t>(U'가'));
  EXPECT_EQ(mr::first_significant_char("「(가"), std::optional<char32_t>(U'가'));
  EXPECT_FALSE(mr::first_significant_char("(["));
  EXPECT_EQ(mr::link_text_first_char("[링크](u)", 1), std::optional<char32_t>(U'링'));
  EXPECT_FALSE(mr::link_text_first_char("[링크", 1));
}

}  // namespace
