/*
 * Checks how front matter is cut off and how headings, blocks and the low-level scanners read
 * Markdown. Tables of source and expected result run in loops that name the failing row. The first
 * body line found by split_front_matter is passed to build_heading_tree and build_blocks together
 * with the whole source, so both skip the front matter yet count lines from the top of the file.
 * Ids are checked against short_hash of the text they are made from.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markdown_renderer/front_matter.hpp"
#include "markdown_renderer/scan.hpp"
#include "markdown_renderer/structure.hpp"
#include "support/sha256.hpp"

namespace mr = tolv::markdown_renderer;

namespace {

struct FrontMatterCase {
  std::string name;
  std::string source;
  std::string body;
  uint64_t first_line;
};

std::string closer_at_index(size_t index) {
  std::string s = "---\nkey: v\n";
  for (size_t i = 2; i < index; ++i) s += "\n";
  return s + "---\nbody";
}

TEST(FrontMatter, SplitsOnlyWellFormedBlocks) {
  std::vector<FrontMatterCase> cases = {
      {"plain", "---\ntitle: A\n---\n# H\n", "# H\n", 4},
      {"crlf", "---\r\ntitle: A\r\n---\r\nx", "x", 4},
      {"closer with CR at end", "---\ntitle: A\n---\r", "", 4},
      {"only front matter", "---\ntitle: A\n---\n", "", 4},
      {"no opener", "title: A\n---\n", "title: A\n---\n", 1},
      {"opener not at byte 0", " ---\ntitle: A\n---\n", " ---\ntitle: A\n---\n", 1},
      {"no closer", "---\ntitle: A\n", "---\ntitle: A\n", 1},
      {"nothing between", "---\n---\nx", "---\n---\nx", 1},
      {"comments only", "---\n# c\n\n---\nx", "---\n# c\n\n---\nx", 1},
      {"continuation first", "---\n  more\nk: v\n---\nx", "---\n  more\nk: v\n---\nx", 1},
      {"continuation after key", "---\nk: v\n  more\n---\nx", "x", 5},
      {"digit key", "---\n1k: v\n---\nx", "---\n1k: v\n---\nx", 1},
      {"leading colon", "---\n: v\n---\nx", "---\n: v\n---\nx", 1},
      {"no colon", "---\nk v\n---\nx", "---\nk v\n---\nx", 1},
      {"key characters", "---\n_a.b-c_9: v\n# note\n---\nx", "x", 5},
      {"closer at index 511", closer_at_index(511), "body", 513},
      {"closer at index 512", closer_at_index(512), closer_at_index(512), 1},
  };
  for (auto const& c : cases) {
    auto split = mr::split_front_matter(c.source);
    EXPECT_EQ(split.body, c.body) << c.name;
    EXPECT_EQ(split.first_body_line, c.first_line) << c.name;
  }
}

// Looks at one level only; children have to be passed in themselves, as FoldIntoTree does.
std::vector<std::string> titles(std::vector<tolv::records::Heading> const& hs) {
  std::vector<std::string> out;
  for (auto const& h : hs) out.push_back(h.title);
  return out;
}

TEST(Headings, TitlesLevelsAndFences) {
  struct Case {
    std::string source;
    std::vector<std::string> titles;
  };
  // Hashes are stripped at both ends of the title, even with no space before the closing ones, so
  // "# C#" gives "C". A fence is closed by a run of its own character at least as long: three
  // tildes leave four open, four backticks close three.
  std::vector<Case> cases = {
      {"#x\n####### x\n#\tx\n# ###\n", {}},
      {"   ## Indented\n", {"Indented"}},
      {"\t# Tabbed\n", {"Tabbed"}},
      {"## ## Bare ##\n", {"Bare"}},
      {"# C#\n", {"C"}},
      {"```\n# not\n```\n# yes\n", {"yes"}},
      {"~~~~\n~~~\n# inside\n~~~~\n# after\n", {"after"}},
      {"```\n# inside\n````\n# after\n", {"after"}},
      {"# A\r\n", {"A"}},
  };
  for (auto const& c : cases) EXPECT_EQ(titles(mr::build_heading_tree(c.source, 1)), c.titles) << c.source;
}

TEST(Headings, IdsAndLinesCountFrontMatter) {
  auto split = mr::split_front_matter("---\ntitle: A\n---\n# H\n");
  auto hs = mr::build_heading_tree("---\ntitle: A\n---\n# H\n", split.first_body_line);
  ASSERT_EQ(hs.size(), 1u);
  EXPECT_EQ(hs[0].source_start, 4u);
  EXPECT_EQ(hs[0].source_end, 4u);
  EXPECT_EQ(hs[0].id, tolv::short_hash("1:3:H"));

  auto intro = mr::build_heading_tree("a\n\n## Intro\n", 1);
  ASSERT_EQ(intro.size(), 1u);
  EXPECT_EQ(intro[0].id, tolv::short_hash("2:2:Intro"));
  EXPECT_EQ(intro[0].source_start, 3u);
  EXPECT_EQ(intro[0].level, 2);
}

TEST(Headings, FrontMatterLinesDoNotOpenFences) {
  // The front matter holds a fence opener that must not swallow the body's heading.
  std::string source = "---\nk: ```\n---\n# H\n";
  auto split = mr::split_front_matter(source);
  EXPECT_EQ(titles(mr::build_heading_tree(source, split.first_body_line)), std::vector<std::string>{"H"});
}

TEST(Headings, FoldIntoTree) {
  // C at level 2 cannot go under B at level 3, so it climbs to A and becomes B's sibling.
  auto tree = mr::build_heading_tree("# A\n### B\n## C\n", 1);
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(titles(tree[0].children), (std::vector<std::string>{"B", "C"}));

  auto siblings = mr::build_heading_tree("## A\n# B\n", 1);
  EXPECT_EQ(titles(siblings), (std::vector<std::string>{"A", "B"}));
}

struct BlockRow {
  std::string kind;
  uint64_t start, end;
};

std::vector<BlockRow> rows(std::string const& source, uint64_t first = 1) {
  std::vector<BlockRow> out;
  for (auto const& b : mr::build_blocks(source, first)) out.push_back({b.kind, b.source_start, b.source_end});
  return out;
}

// Has to stand in BlockRow's own namespace, where the comparison of two vectors finds it by
// argument-dependent lookup. GoogleTest finds PrintTo the same way.
bool operator==(BlockRow const& a, BlockRow const& b) {
  return a.kind == b.kind && a.start == b.start && a.end == b.end;
}
void PrintTo(BlockRow const& r, std::ostream* os) { *os << r.kind << ":" << r.start << "-" << r.end; }

TEST(Blocks, KindsAndExtents) {
  struct Case {
    std::string source;
    std::vector<BlockRow> blocks;
  };
  // A heading line ends the paragraph above it and takes in the text below it, but a fence does
  // not interrupt a paragraph. Blank lines inside a fence do not end its block. Kinds are looser
  // than in the heading tree: "#x" is a heading here and none there.
  std::vector<Case> cases = {
      {"# H\ntext\n", {{"heading", 1, 2}}},
      {"text\n# H\ntext\n", {{"paragraph", 1, 1}, {"heading", 2, 3}}},
      {"#x\n\n####### y\n\n#\tz\n", {{"heading", 1, 1}, {"heading", 3, 3}, {"heading", 5, 5}}},
      {"```\na\n\nb\n", {{"code", 1, 4}}},
      {"```math\nx\n```\n", {{"math", 1, 3}}},
      {"~~~mermaid\ngraph\n~~~\n", {{"mermaid", 1, 3}}},
      {"    ```\n    x\n", {{"code", 1, 2}}},
      {"1. item\n\n-x\n", {{"paragraph", 1, 1}, {"paragraph", 3, 3}}},
      {"- a\n- b\n\n> q\n\n| a |\n\n![i](p.png)\n\n$$\n", {{"list", 1, 2}, {"blockquote", 4, 4}, {"table", 6, 6},
                                                          {"image", 8, 8}, {"math", 10, 10}}},
      {">\n\n|\n\nx\n", {{"blockquote", 1, 1}, {"table", 3, 3}, {"paragraph", 5, 5}}},
      {"\\[\nx\n", {{"math", 1, 2}}},
      {"text\n```\nmore\n", {{"paragraph", 1, 3}}},
  };
  for (auto const& c : cases) EXPECT_EQ(rows(c.source), c.blocks) << c.source;
}

TEST(Blocks, IdsAndFrontMatter) {
  std::string source = "---\ntitle: A\n---\n\n  Para text  \nmore\n";
  auto split = mr::split_front_matter(source);
  auto blocks = mr::build_blocks(source, split.first_body_line);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].source_start, 5u);
  EXPECT_EQ(blocks[0].source_end, 6u);
  // Block ids hash the kind, the one-based first and last line and the trimmed first line, unlike
  // heading ids, whose line is zero-based.
  EXPECT_EQ(blocks[0].id, tolv::short_hash("paragraph:5:6:Para text"));
  EXPECT_TRUE(blocks[0].html.empty());
  EXPECT_TRUE(blocks[0].source.empty());

  EXPECT_TRUE(mr::build_blocks("---\ntitle: A\n---\n", 4).empty());
  EXPECT_TRUE(mr::build_heading_tree("---\ntitle: A\n---\n", 4).empty());
}

TEST(Scan, FencesEscapesCodeSpansAndEscaping) {
  EXPECT_EQ(mr::parse_fence_opener("````js"), "````");
  EXPECT_EQ(mr::parse_fence_opener("~~~"), "~~~");
  EXPECT_FALSE(mr::parse_fence_opener("``"));
  EXPECT_FALSE(mr::parse_fence_opener("x```"));

  EXPECT_FALSE(mr::is_closing_fence("~~~", "~~~~"));
  EXPECT_TRUE(mr::is_closing_fence("````", "```"));
  EXPECT_TRUE(mr::is_closing_fence("```  \r", "```"));
  EXPECT_FALSE(mr::is_closing_fence("``` x", "```"));

  // A character is escaped by an odd number of backslashes before it: one or three count, two
  // cancel out.
  EXPECT_FALSE(mr::is_escaped_at("\\a", 0));
  EXPECT_TRUE(mr::is_escaped_at("\\a", 1));
  EXPECT_FALSE(mr::is_escaped_at("\\\\a", 2));
  EXPECT_TRUE(mr::is_escaped_at("\\\\\\a", 3));

  // The result is the offset just past the closer. In the first call the opener's two backticks
  // match the first two of the three at offset 3, which ends the span at 5.
  EXPECT_EQ(mr::skip_code_span("``a```b", 0), std::optional<size_t>(5));
  EXPECT_EQ(mr::skip_code_span("x `a` y", 2), std::optional<size_t>(5));
  EXPECT_FALSE(mr::skip_code_span("`abc", 0));
  EXPECT_FALSE(mr::skip_code_span("abc", 0));

  // An entity already present is escaped again, and the apostrophe stays.
  EXPECT_EQ(mr::escape_html("it's <a href=\"x\">&amp;</a>"), "it's &lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;");
}

}  // namespace
