#include "code_highlighter/highlight_memo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "code_highlighter/code_fence_highlighter.hpp"

namespace tolv::code_highlighter {
namespace {

std::string lookup(HighlightMemo& memo, std::string_view language, std::string_view code) {
  std::string out = "<";
  return memo.append_to(out, language, code) ? out : "(miss)";
}

TEST(HighlightMemo, KeyedByLanguageAndCode) {
  HighlightMemo memo(1 << 20);
  memo.remember("js", "let a", "A");
  memo.remember("ts", "let a", "B");
  struct Case {
    char const* language;
    char const* code;
    char const* want;
  } const cases[] = {
      {"js", "let a", "<A"}, {"ts", "let a", "<B"}, {"js", "let b", "(miss)"},
      {"j", "slet a", "(miss)"}, {"", "let a", "(miss)"}, {"js", "let a ", "(miss)"},
  };
  for (auto const& c : cases) EXPECT_EQ(lookup(memo, c.language, c.code), c.want) << c.language << "|" << c.code;
}

TEST(HighlightMemo, StaysWithinItsBudgetDroppingTheLeastRecentlyUsed) {
  HighlightMemo memo(4000);
  std::string const markup(200, 'm');
  for (int i = 0; i < 10; ++i) memo.remember("js", std::to_string(i), markup);
  EXPECT_EQ(lookup(memo, "js", "0"), "<" + markup);  // 0 is now the most recent
  for (int i = 10; i < 30; ++i) memo.remember("js", std::to_string(i), markup);
  EXPECT_LE(memo.stored_bytes(), 4000u);
  EXPECT_GT(memo.entries(), 5u);
  EXPECT_EQ(lookup(memo, "js", "1"), "(miss)");
  EXPECT_EQ(lookup(memo, "js", "29"), "<" + markup);
  // One entry above a quarter of the budget would push out everything else: it is not kept.
  memo.remember("js", "big", std::string(1100, 'b'));
  EXPECT_EQ(lookup(memo, "js", "big"), "(miss)");
  EXPECT_EQ(lookup(memo, "js", "29"), "<" + markup);
  memo.clear();
  EXPECT_EQ(memo.stored_bytes(), 0u);
  EXPECT_EQ(lookup(memo, "js", "29"), "(miss)");
}

TEST(HighlightMemo, SharedByThreadsWithoutMixingEntries) {
  HighlightMemo memo(20000);  // small, so threads evict each other's entries all the time
  std::vector<int> wrong(4);
  auto run = [&](int t) {
    for (int i = 0; i < 3000; ++i) {
      std::string code = std::to_string(i % 97);
      std::string want = "<" + code + code + code;
      std::string got = lookup(memo, "x", code);
      if (got == "(miss)")
        memo.remember("x", code, code + code + code);
      else if (got != want)
        ++wrong[static_cast<size_t>(t)];
      if (i % 500 == 0 && t == 0) memo.clear();
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(run, t);
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4));
  EXPECT_LE(memo.stored_bytes(), 20000u);
}

// The highlighter answers a block it has seen from the memo, and only highlighted blocks go in.
TEST(HighlightMemo, HighlighterServesRepeatedBlocksFromIt) {
  auto const& hl = init_code_fence_highlighter();
  HighlightMemo& memo = highlight_memo();
  memo.clear();
  std::string first;
  hl.highlight_code_block(first, "js", "let a = 1;\n");
  EXPECT_EQ(memo.entries(), 1u);
  EXPECT_NE(lookup(memo, "js", "let a = 1;\n"), "(miss)");
  std::string plain;
  hl.highlight_code_block(plain, "no-such-language", "let a = 1;\n");
  EXPECT_EQ(memo.entries(), 1u);
  // A planted entry proves the second call never reached the engine.
  memo.remember("js", "let b = 2;\n", "planted");
  std::string second = "pre:";
  hl.highlight_code_block(second, "js", "let b = 2;\n");
  EXPECT_EQ(second, "pre:planted");
  memo.clear();
}

}  // namespace
}  // namespace tolv::code_highlighter
