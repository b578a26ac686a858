// The generators of the parser release's pathological test list (test/pathological_tests.py in its source),
// rebuilt here so that each input goes through the whole pipeline, not only the parser.
#include "pathological_cases.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "figures.hpp"
#include "markdown_renderer/render_document.hpp"

namespace tolv::bench {
namespace {

// The full length is reserved up front, so the appends do not regrow the string even for the
// larger inputs.
std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Link labels whose hash lands in the same bucket of the parser's former 16-slot reference map.
std::string reference_collisions() {
  constexpr size_t refmap_size = 16;
  constexpr size_t count = 50000;
  // Each step computes h = c + h * 65599 in wrapping 32-bit arithmetic, and a key passes when the
  // result is divisible by 16. For "x0", 'x' gives 120, then 48 + 120 * 65599 = 7871928, which
  // leaves 8, so it is refused. "x8" leaves 0 and becomes keys[0].
  auto bad_hash = [](std::string_view key) {
    uint32_t h = 0;
    for (unsigned char c : key) h = static_cast<uint32_t>(c) + (h << 6) + (h << 16) - h;
    return h % refmap_size == 0;
  };
  std::vector<std::string> keys;
  for (size_t i = 0; keys.size() < count; ++i) {
    std::string key = "x" + std::to_string(i);
    if (bad_hash(key)) keys.push_back(std::move(key));
  }
  std::string doc;
  // The loop starts at 1, so keys[0] gets no definition. Its 49,999 uses are all lookups that
  // miss, against labels that share its bucket.
  for (size_t i = 1; i < keys.size(); ++i) doc += "[" + keys[i] + "]: /url\n\n[" + keys[0] + "]\n\n";
  return doc;
}

// The name is a view and must point at storage that outlives the case, as the string literals
// below do; the text is owned.
struct Case {
  std::string_view name;
  std::string text;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  out.push_back({"nested_strong_emph", repeat("*a **a ", 65000) + "b" + repeat(" a** a*", 65000)});
  out.push_back({"many_emph_closers_with_no_openers", repeat("a_ ", 65000)});
  out.push_back({"many_emph_openers_with_no_closers", repeat("_a ", 65000)});
  out.push_back({"many_link_closers_with_no_openers", repeat("a]", 65000)});
  out.push_back({"many_link_openers_with_no_closers", repeat("[a", 65000)});
  out.push_back({"mismatched_openers_and_closers", repeat("*a_ ", 50000)});
  // The opening run of two can both open and close, and each closer has length one. The lengths
  // add up to 3, so CommonMark's multiple-of-3 rule forbids the match and all 50,000 closers fail.
  out.push_back({"openers_and_closers_multiple_of_3", "a**b" + repeat("c* ", 50000)});
  out.push_back({"link_openers_and_emph_closers", repeat("[ a_", 50000)});
  out.push_back({"pattern_bracket_paren_repeated", repeat("[ (](", 80000)});
  out.push_back({"pattern_image_brackets_repeated", repeat("![[]()", 160000)});
  out.push_back({"hard_link_emph_case", "**x [a*b**c*](d)"});
  out.push_back({"nested_brackets", repeat("[", 50000) + "a" + repeat("]", 50000)});
  out.push_back({"nested_block_quotes", repeat("> ", 50000) + "a"});
  std::string lists;
  for (size_t depth = 0; depth < 1000; ++depth) lists += repeat("  ", depth) + "* a\n";
  out.push_back({"deeply_nested_lists", std::move(lists)});
  // The explicit length keeps both NUL bytes; without it the string would end at the first one, as
  // "abc".
  out.push_back({"u0000_in_input", std::string("abc\0de\0", 7)});
  std::string backticks;
  // Run lengths 1 to 4999 occur once each, so no opening run finds a closing run of its own
  // length. That makes about 12.5 million backticks.
  for (size_t n = 1; n < 5000; ++n) backticks += "e" + repeat("`", n);
  out.push_back({"backticks", std::move(backticks)});
  out.push_back({"unclosed_links_a", repeat("[a](<b", 30000)});
  out.push_back({"unclosed_links_b", repeat("[a](b", 30000)});
  out.push_back({"unclosed_html_comment", "</" + repeat("<!--", 300000)});
  out.push_back({"tables", repeat("aaa\rbbb\n-\v\n", 30000)});
  out.push_back({"reference_collisions", reference_collisions()});
  // Listed but commented out in the release's list (an allowed failure there); cheap now, so kept.
  std::string references;
  // Labels run from 1 to 79999, so the 5000 uses of [0] added below all miss.
  for (size_t n = 1; n < 5000 * 16; ++n) references += "[" + std::to_string(n) + "]: u\n";
  out.push_back({"many_references", references + repeat("[0] ", 5000)});
  return out;
}

}  // namespace

void print_pathological_figures() {
  double worst = 0;
  for (auto const& c : cases()) {
    // The inputs were all built before the loop, so the clock covers rendering alone, in a single
    // run without a warm-up.
    auto start = std::chrono::steady_clock::now();
    auto rendered = markdown_renderer::render_document(c.text);
    keep(rendered.html.size());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > worst) worst = seconds;
    print_figure("render_pathological_s." + std::string(c.name), seconds);
  }
  print_figure("render_pathological_s_worst", worst);
}

}  // namespace tolv::bench
