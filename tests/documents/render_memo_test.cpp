/*
 * Checks that a render answered through the memo equals a direct render, and follows the memo's
 * life: a render fills it, a match looks it up by text, and taking the match hands text and render
 * over and leaves it empty. The memo is state shared by the whole process, so the order of calls
 * inside a test matters. Later tests cover several threads at once, text that is not valid UTF-8,
 * and a save that follows a render.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "documents/document_store.hpp"
#include "documents/render_memo.hpp"
#include "markdown_renderer/render_document.hpp"
#include "support/sha256.hpp"

namespace tolv::documents {
namespace {

TEST(RenderMemo, AnswersExactlyWhatARenderWould) {
  // The first text returns at the end after others were rendered, and the third differs from it
  // only by its final line break, so a stale or loosely compared memo would give a wrong answer.
  std::vector<std::string> texts = {"# One\n\ntext", "# Two\n", "# One\n\ntext\r\n", "", "# One\n\ntext"};
  for (auto const& text : texts) {
    auto memo = render_with_memo(text);
    auto fresh = markdown_renderer::render_document(text);
    EXPECT_EQ(memo.rendered.html, fresh.html) << text;
    EXPECT_EQ(memo.rendered.headings.size(), fresh.headings.size());
    EXPECT_EQ(memo.rendered.blocks.size(), fresh.blocks.size());
    EXPECT_EQ(memo.source_hash, sha256_hex(text));
    EXPECT_EQ(snapshot_from_source(text, std::nullopt).html, fresh.html);
  }
}

TEST(RenderMemo, TakingHandsOverTheTextAndRenderAndEmptiesTheMemo) {
  std::string const text = "# Taken\n\n| a |\n|---|\n| b |\r\n";
  auto fresh = markdown_renderer::render_document(text);
  (void)render_with_memo(text);
  // A lookup with another text must miss without dropping what is held; the match below depends on
  // that.
  EXPECT_FALSE(match_memo_for_valid_text("# Other\n"));
  auto match = match_memo_for_valid_text(text);
  ASSERT_TRUE(match);
  EXPECT_TRUE(match->has_carriage_return);
  MemoTaken taken = take_memo(std::move(*match));
  EXPECT_EQ(taken.source, text);
  EXPECT_EQ(taken.render.rendered.html, fresh.html);
  EXPECT_EQ(taken.render.rendered.blocks, fresh.blocks);
  EXPECT_EQ(taken.render.source_hash, sha256_hex(text));
  // The take above moved the memo out, so the same text now misses.
  EXPECT_FALSE(memo_for_valid_text(text));

  // The memo moved on to another text in between: the match still answers its own text, and the memo keeps the other.
  (void)render_with_memo("# First\n");
  auto first = match_memo_for_valid_text("# First\n");
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->has_carriage_return);
  (void)render_with_memo("# Second\n");
  EXPECT_EQ(take_memo(std::move(*first)).source, "# First\n");
  EXPECT_TRUE(memo_for_valid_text("# Second\n"));

  // A lone E9 byte is not valid UTF-8. Such a text can be rendered, yet the lookup for valid text
  // must not answer it.
  std::string const invalid = "caf\xE9\n";
  (void)render_with_memo(invalid);
  EXPECT_FALSE(match_memo_for_valid_text(invalid));
}

TEST(RenderMemo, ThreadsRenderingDifferentTextsEachGetTheirOwn) {
  std::vector<std::string> texts;
  std::vector<std::string> expected;
  for (int i = 0; i < 4; ++i) {
    texts.push_back("# Heading " + std::to_string(i) + "\n\nBody " + std::to_string(i) + "\n");
    expected.push_back(markdown_renderer::render_document(texts.back()).html);
  }
  // Each thread writes just its own element, so the counters need no lock, and they are read after
  // the joins.
  std::vector<int> wrong(texts.size(), 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < texts.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round)
        if (render_with_memo(texts[t]).rendered.html != expected[t]) ++wrong[t];
    });
  for (auto& thread : threads) thread.join();
  for (size_t t = 0; t < texts.size(); ++t) EXPECT_EQ(wrong[t], 0) << t;
}

}  // namespace
}  // namespace tolv::documents

#include "asset_resolver/fs_fixture.hpp"

namespace tolv::documents {
namespace {

TEST(RenderMemo, InvalidTextRenderedBeforeIsStillDecodedWhenRead) {
  testing::TempDir dir;
  std::string const bytes = "caf\xE9 au lait\n";
  std::string path = dir.write("doc.md", bytes);
  (void)snapshot_from_source(bytes, path);  // the memo now holds the invalid text
  EXPECT_FALSE(memo_for_valid_text(bytes));
  auto snapshot = read_document_file(path);
  ASSERT_TRUE(snapshot);
  // The read must decode the bytes afresh: E9 becomes the three bytes of U+FFFD. Answering from
  // the memo would return the raw byte as source.
  EXPECT_EQ(snapshot->source, "caf\xEF\xBF\xBD au lait\n");
  EXPECT_EQ(snapshot->source_hash, sha256_hex("caf\xEF\xBF\xBD au lait\n"));

  // A valid text just rendered is taken over by the read that follows a save of it.
  std::string const good = "# caf\xC3\xA9\n";
  (void)snapshot_from_source(good, path);
  ASSERT_TRUE(memo_for_valid_text(good));
  auto saved = write_document_file(records::SaveRequest{path, good, records::LineEnding::LF,
                                                        records::EncodingKind::Utf8Bom});
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->source, good);
  EXPECT_EQ(saved->encoding, records::EncodingKind::Utf8Bom);
  // The hash covers the text without the signature, although the file on disk begins with one.
  EXPECT_EQ(saved->source_hash, sha256_hex(good));
  EXPECT_EQ(saved->html, markdown_renderer::render_document(good).html);
}

}  // namespace
}  // namespace tolv::documents
