/*
 * Turns Markdown source into two outlines, a tree of headings and a flat list of blocks, by
 * looking at one line at a time. Both builders cut the source into views that point into it, skip
 * what lies before the first body line, and copy the text they keep into the records. The heading
 * walk carries the open fence from line to line in a string, so its lines must be fed in order;
 * the block walk instead consumes a fenced run in one step.
 */
#include "markdown_renderer/structure.hpp"

#include <algorithm>

#include "markdown_renderer/scan.hpp"
#include "support/sha256.hpp"
#include "support/text.hpp"

namespace tolv::markdown_renderer {

namespace {

// Lines cut at line feeds, without the line feed and a carriage return before it; text after the last line feed
// is a line when it is not empty.
std::vector<std::string_view> split_lines(std::string_view source) {
  std::vector<std::string_view> lines;
  // One allocation: growing a vector this large maps fresh pages at every doubling.
  lines.reserve(static_cast<size_t>(std::count(source.begin(), source.end(), '\n')) + 1);
  size_t pos = 0;
  // A final line feed puts pos at the end and stops the loop, so "a\n" gives one line, while
  // "a\n\nb" gives three with an empty one in the middle.
  while (pos < source.size()) {
    size_t nl = source.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back(source.substr(pos));
      break;
    }
    std::string_view line = source.substr(pos, nl - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    pos = nl + 1;
  }
  return lines;
}

// Descends through the last heading of each list while that one has a smaller level, so document
// order alone decides the parent. After levels 1 and 3, a level 2 stops beside the 3, under the 1.
void insert_heading(std::vector<records::Heading>& top, records::Heading heading) {
  std::vector<records::Heading>* list = &top;
  while (!list->empty() && list->back().level < heading.level) list = &list->back().children;
  list->push_back(std::move(heading));
}

bool starts_with_fence_chars(std::string_view t) { return t.starts_with("```") || t.starts_with("~~~"); }

// block_kind_name(line) == "heading", without working out the other kinds.
bool is_heading_kind(std::string_view line) {
  return !is_indented_code_line(line) && text::trim_start(line).starts_with('#');
}

}  // namespace

std::optional<records::Heading> parse_heading_line(size_t index, std::string_view line, uint64_t first_body_line,
                                                   std::string& open_fence) {
  // The index counts from 0 and first_body_line from 1: with 4, indexes 0 to 2 are skipped, and
  // they leave open_fence untouched.
  if (index + 1 < first_body_line) return std::nullopt;
  std::string_view t = text::trim_start(line);
  // Tested before anything else, so a "# x" inside a fence is never taken for a heading.
  if (!open_fence.empty()) {
    if (is_closing_fence(t, open_fence)) open_fence.clear();
    return std::nullopt;
  }
  if (auto fence = parse_fence_opener(t)) {
    open_fence.assign(*fence);
    return std::nullopt;
  }
  // The position of the first other character is also the number of hashes. A line of hashes alone
  // gives npos, which must be ruled out before t[count] is read.
  size_t count = t.find_first_not_of('#');
  if (count == std::string_view::npos || count < 1 || count > 6 || t[count] != ' ') return std::nullopt;
  std::string_view title = text::trim(t.substr(count + 1));
  size_t first = title.find_first_not_of('#');
  if (first == std::string_view::npos) return std::nullopt;
  // For "## Foo ##" this leaves "Foo ", hence the second trim.
  title = title.substr(first, title.find_last_not_of('#') + 1 - first);
  title = text::trim(title);
  if (title.empty()) return std::nullopt;

  records::Heading heading;
  heading.level = static_cast<uint8_t>(count);
  heading.title = std::string(title);
  heading.source_start = heading.source_end = index + 1;
  // The index is hashed too, so equal titles on different lines hash different text; a heading
  // that moves gets a new id input.
  heading.id = short_hash(std::to_string(count) + ":" + std::to_string(index) + ":" + heading.title);
  return heading;
}

std::vector<records::Heading> build_heading_tree(std::string_view source, uint64_t first_body_line) {
  std::vector<records::Heading> top;
  std::string fence;
  auto lines = split_lines(source);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto heading = parse_heading_line(i, lines[i], first_body_line, fence)) insert_heading(top, std::move(*heading));
  }
  return top;
}

// The order of the tests decides: mermaid and math fences must be caught before the general fence
// test, which would call them code.
std::string_view block_kind_name(std::string_view line) {
  if (is_indented_code_line(line)) return "code";
  std::string_view t = text::trim_start(line);
  if (t.empty()) return "paragraph";
  if (t.starts_with('#')) return "heading";
  if (t.starts_with("```mermaid") || t.starts_with("~~~mermaid")) return "mermaid";
  // One code point is at most four bytes: longer lines need no count.
  if (t.size() <= 4 && text::count_code_points(t) == 1) {
    if (t == ">") return "blockquote";
    if (t == "|") return "table";
    return "paragraph";
  }
  if (t.starts_with("```math") || t.starts_with("~~~math")) return "math";
  if (t.starts_with("$$") || t.starts_with("\\[")) return "math";
  if (starts_with_fence_chars(t)) return "code";
  if (t.starts_with('|')) return "table";
  if (t.starts_with("![")) return "image";
  if (t.starts_with('>')) return "blockquote";
  if (t.size() >= 2 && (t[0] == '-' || t[0] == '*' || t[0] == '+') && t[1] == ' ') return "list";
  return "paragraph";
}

std::vector<records::Block> build_blocks(std::string_view source, uint64_t first_body_line) {
  std::vector<records::Block> blocks;
  auto lines = split_lines(source);
  size_t i = first_body_line >= 1 ? first_body_line - 1 : 0;
  while (i < lines.size()) {
    if (text::is_blank(lines[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    std::string_view kind = block_kind_name(lines[i]);
    std::string_view t = text::trim_start(lines[i]);
    size_t last = i;
    if (starts_with_fence_chars(t)) {
      std::string fence(*parse_fence_opener(t));
      // Holds when no closing fence is found: the block then runs to the end of the source.
      last = lines.size() - 1;
      for (size_t j = i + 1; j < lines.size(); ++j) {
        if (is_closing_fence(text::trim_start(lines[j]), fence)) {
          last = j;
          break;
        }
      }
      i = last + 1;
    } else {
      // Only a blank line or a heading ends the run, so a list directly below a paragraph stays in
      // the paragraph's block.
      size_t j = i + 1;
      while (j < lines.size() && !text::is_blank(lines[j]) && !is_heading_kind(lines[j])) ++j;
      last = j - 1;
      i = j;
    }
    records::Block block;
    block.kind = std::string(kind);
    block.source_start = start + 1;
    block.source_end = last + 1;
    // Only the first line's text is hashed; an edit further down that keeps the kind and line
    // range keeps the id.
    block.id = short_hash(block.kind + ":" + std::to_string(block.source_start) + ":" +
                          std::to_string(block.source_end) + ":" + std::string(trim_ends(lines[start])));
    blocks.push_back(std::move(block));
  }
  return blocks;
}

}  // namespace tolv::markdown_renderer
