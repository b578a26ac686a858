/*
 * Builds Markdown input of a wanted size, the same text for the same arguments. mixed_document
 * writes front matter and a title, then appends sections from mixed_section, numbered from 0,
 * until the size is reached. The number goes into headings, links, math, footnotes and code, so
 * sections share one shape but differ in text.
 */
#pragma once
// The benchmarks' mixed Markdown document: one section per construct the render passes handle, a code block in
// each (in the given language; none takes the highlighter's plain-text path).
#include <string>
#include <string_view>

namespace tolv::bench {

inline std::string mixed_section(size_t n, std::string_view language) {
  std::string i = std::to_string(n);
  std::string fence = "```" + std::string(language) + "\n";
  return "## Section " + i + " heading\n\n"
         "A paragraph with *emphasis*, **strong**, `code`, a [link](https://example.com/" + i +
         ") and inline math $a_" + i + " + b^2$ and \\(x\\).\nA second line with <kbd>Ctrl</kbd>+<kbd>C</kbd>, "
         "<mark>marked</mark>, H<sub>2</sub>O, x<sup>2</sup>, <u>under</u> and <span dir=\"rtl\">rtl</span>.<br>\n\n"
         "<!-- a comment that disappears -->\n\n"
         "- item one\n- item two\n  - nested item\n\n"
         "1. first\n2. second\n\n"
         "- [x] done task\n- [ ] open task\n\n"
         "| left | center | right |\n|:-----|:------:|------:|\n| a" + i + " | b | c |\n| d | e | f |\n\n"
         + fence + "function f" + i + "(a, b) {\n  return a < b ? a : b;\n}\n```\n\n"
         "$$\n\\int_0^1 x^" + i + " \\, dx\n$$\n\n"
         "Footnote reference[^n" + i + "] in text.\n\n[^n" + i + "]: The note " + i + ".\n\n"
         "![figure " + i + "](images/figure " + i + ".png){width=480}\n\n"
         "<!-- pagebreak -->\n\n"
         "한국어 문장에 **강조**가 있고 日本語の*強調*も~~取り消し~~あります.\n\n"
         "> A quote with ~~strike~~ and www.example.org.\n\n";
}

// Sections are added whole, so the result can pass `bytes` by up to a section less one byte. A
// size of 0 still gives the front matter and the title.
inline std::string mixed_document(size_t bytes, std::string_view language = "js") {
  std::string doc = "---\ntitle: Bench\ntags: a, b\n---\n# Bench document\n\n";
  for (size_t n = 0; doc.size() < bytes; ++n) doc += mixed_section(n, language);
  return doc;
}

}  // namespace tolv::bench
