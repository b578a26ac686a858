/*
 * Checks which texts count as too large to render, and that a snapshot of such a text still
 * carries its source and hash while its html, headings and blocks stay empty. Both tests build
 * their input with one helper that hits an exact byte count, so the limit is probed at its own
 * value and one byte above it.
 */
#include <gtest/gtest.h>

#include <string>

#include "documents/document_store.hpp"
#include "documents/render_ceiling.hpp"

namespace tolv::documents {
namespace {

std::string paragraphs(size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "# Part\n\nSome text.\n\n";
  // The loop stops up to 19 bytes late, since it adds blocks of 20, so the resize cuts back to the
  // exact size.
  text.resize(bytes, 'x');
  return text;
}

TEST(RenderCeiling, CountsTheTextOutsideDataUrls) {
  std::string const image = "![i](data:image/png;base64," + std::string(4'000'000, 'A') + ")\n";
  struct Case {
    char const* name;
    std::string text;
    bool beyond;
  };
  // The last case is eight bytes over the ceiling: the word "data:" with no image behind it must
  // not be discounted.
  Case const cases[] = {
      {"at the ceiling", paragraphs(kRenderCeilingBytes), false},
      {"one byte over", paragraphs(kRenderCeilingBytes + 1), true},
      {"a large image in small text", "# Doc\n\n" + image + "text\n", false},
      {"upper-case scheme", "# Doc\n\n![i](DATA:image/png;base64," + std::string(4'000'000, 'A') + ")\n", false},
      {"a large image and large text", paragraphs(kRenderCeilingBytes + 1) + image, true},
      {"a bare scheme word", std::string(kRenderCeilingBytes, 'x') + " data: y", true},
  };
  for (auto const& c : cases) EXPECT_EQ(beyond_render_ceiling(c.text), c.beyond) << c.name;
}

TEST(RenderCeiling, TextBeyondItIsHashedButNotRendered) {
  std::string const big = paragraphs(kRenderCeilingBytes + 1);
  auto snapshot = snapshot_from_source(big, std::nullopt);
  EXPECT_EQ(snapshot.html, "");
  EXPECT_TRUE(snapshot.headings.empty());
  EXPECT_TRUE(snapshot.blocks.empty());
  EXPECT_EQ(snapshot.source, big);
  EXPECT_EQ(snapshot.source_hash, content_hash_hex(big));

  std::string const under = paragraphs(kRenderCeilingBytes);
  auto rendered = snapshot_from_source(under, std::nullopt);
  EXPECT_NE(rendered.html.find("<h1"), std::string::npos);
  EXPECT_FALSE(rendered.headings.empty());
}

}  // namespace
}  // namespace tolv::documents
