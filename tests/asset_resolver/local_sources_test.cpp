/*
 * Checks how an image path written in a document becomes a data: URL, using real files in
 * temporary folders. The fixture fills one folder with images, other file types, a pipe and a link
 * into a second folder. The first tests call the resolver, with and without its cache; later ones
 * call the functions that take a document path and rewrite HTML or Markdown. Resolved yields a
 * URL, refused marks a blank, malformed or forbidden path, and unavailable marks a path that gives
 * no usable image.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "asset_resolver/local_sources.hpp"
#include "fs_fixture.hpp"
#include "support/base64.hpp"

namespace tolv::asset_resolver {
namespace {

using Kind = LocalSourceOutcome::Kind;
using testing::png_bytes;
using testing::TempDir;

std::string png_url(std::string const& bytes) { return "data:image/png;base64," + base64::encode(bytes); }

// Members are built in declared order before the constructor body runs, so doc.md is on disk
// first, and dir must stay declared above doc, whose initializer writes into it.
class LocalSources : public ::testing::Test {
 protected:
  LocalSources() {
    dir.write("img.png", png_bytes());
    // These bytes are not a PNG, yet the table expects a PNG URL: the type comes from the file
    // name, not from the content.
    dir.write("sub/x.png", "sub image");
    dir.write("My Pic #1.png", "hash name");
    dir.write("pic.bmp", "BM");
    dir.write("notes.txt", "x");
    dir.write("empty.png", "");
    dir.write("a&b.png", png_bytes());
    outside.write("secret.png", "secret");
    ::symlink((outside / "secret.png").c_str(), (dir / "link.png").c_str());
    ::mkfifo((dir / "pipe.png").c_str(), 0644);
  }
  TempDir outside;
  TempDir dir;
  std::string doc = dir.write("doc.md", "x");
};

// The fragment is cut before percent decoding, so My%20Pic%20%231.png keeps its # and finds "My
// Pic #1.png", while img.png#x loses its tail. The check for .. works on the decoded path, so
// %2E%2E/secret.png is refused as ../secret.png. sub/../img.png is refused as well, although it
// would end up inside the folder.
TEST_F(LocalSources, ResolveTable) {
  struct Case {
    std::string_view src;
    Kind kind;
    std::string url;
  } const cases[] = {
      {"img.png", Kind::Resolved, png_url(png_bytes())},
      {"img.png#x", Kind::Resolved, png_url(png_bytes())},
      {"img.png?v=2", Kind::Resolved, png_url(png_bytes())},
      {" img.png ", Kind::Resolved, png_url(png_bytes())},
      {"\xE3\x80\x80img.png", Kind::Resolved, png_url(png_bytes())},  // U+3000 is white space too
      {"./sub/x.png", Kind::Resolved, png_url("sub image")},
      {"empty.png", Kind::Resolved, "data:image/png;base64,"},
      {"My%20Pic%20%231.png", Kind::Resolved, png_url("hash name")},
      {"", Kind::Refused, ""},
      {"  ", Kind::Refused, ""},
      {"#only", Kind::Refused, ""},
      {"%2E%2E/secret.png", Kind::Refused, ""},
      {"sub/../img.png", Kind::Refused, ""},
      {"..", Kind::Refused, ""},
      {"/etc/passwd.png", Kind::Refused, ""},
      {"%FF.png", Kind::Refused, ""},
      {"link.png", Kind::Refused, ""},  // a link inside the folder that leads out
      {"missing.png", Kind::Unavailable, ""},
      {"pic.bmp", Kind::Unavailable, ""},
      {"notes.txt", Kind::Unavailable, ""},
      {"pipe.png", Kind::Unavailable, ""},  // refused by the read without blocking
      {"sub", Kind::Unavailable, ""},
      {"img.png%00", Kind::Unavailable, ""},
  };
  for (auto const& c : cases) {
    auto result = resolve_local_source(c.src, dir.path());
    EXPECT_EQ(result.kind, c.kind) << c.src;
    EXPECT_EQ(result.data_url, c.url) << c.src;
  }
}

// Root may read a file of mode 0, so both lookups run in an unprivileged child, which hands its
// answer back as text.
TEST_F(LocalSources, UnreadableFileIsUnavailable) {
  dir.write("locked.png", png_bytes());
  ::chmod((dir / "locked.png").c_str(), 0);
  auto kinds = testing::in_unprivileged_child(dir.path(), [&] {
    auto name = [](Kind k) { return k == Kind::Resolved ? "resolved" : k == Kind::Refused ? "refused" : "unavailable"; };
    return std::string(name(resolve_local_source("img.png", dir.path()).kind)) + " " +
           name(resolve_local_source("locked.png", dir.path()).kind);
  });
  EXPECT_EQ(kinds, "resolved unavailable");  // the readable one shows the child can reach the folder
}

// The first call fills the cache, then the file changes on disk. A lookup through the cache must
// still give the old bytes and one without it the new ones.
TEST_F(LocalSources, CacheReadsEachImageOncePerCall) {
  DataUrlCache cache;
  auto first = resolve_local_source("img.png", dir.path(), &cache);
  dir.write("img.png", "changed");
  // Another spelling of the same file hits the same entry: the file is not read again.
  auto second = resolve_local_source("./img.png#again", dir.path(), &cache);
  EXPECT_EQ(first.data_url, png_url(png_bytes()));
  EXPECT_EQ(second.data_url, first.data_url);
  EXPECT_EQ(resolve_local_source("img.png", dir.path()).data_url, png_url("changed"));
}

// Leading white space is skipped, U+00A0 included, and case in the scheme is ignored. A false
// answer does not mean a plain relative path: ftp:, file: and // forms give false too, and httpx:
// shows that the whole scheme must match.
TEST_F(LocalSources, NonLocalSources) {
  for (std::string_view src : {"http://x/a.png", "HTTPS://x/a.png", " data:image/png;base64,", "asset:x", "blob:x",
                               "\xC2\xA0https://x"})
    EXPECT_TRUE(is_non_local_source(src)) << src;
  for (std::string_view src : {"img.png", "ftp://x/a.png", "//x/a.png", "file:///a.png", "httpx://a"})
    EXPECT_FALSE(is_non_local_source(src)) << src;
}

// The outer result tells whether the document could be used, the inner optional whether there is
// an image. Missing, refused and web sources succeed with nothing inside, while a missing document
// is an Io error.
TEST_F(LocalSources, SingleRequest) {
  auto resolved = resolve_image_data_url(doc, "img.png");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->value(), png_url(png_bytes()));
  for (std::string_view src : {"missing.png", "%2E%2E/secret.png", "https://x/img.png"}) {
    auto none = resolve_image_data_url(doc, src);
    ASSERT_TRUE(none) << src;
    EXPECT_FALSE(none->has_value()) << src;
  }
  auto bad_doc = resolve_image_data_url(dir / "missing.md", "img.png");
  ASSERT_FALSE(bad_doc);
  EXPECT_EQ(bad_doc.error().kind(), AppError::Kind::Io);
}

// Just the quoted src value may change: where alt holds the same text as src, alt stays. Character
// references are undone once before the lookup, so a&amp;b.png opens a&b.png, while
// a&amp;amp;b.png asks for a file named a&amp;b.png, which does not exist, and the tag stays.
TEST_F(LocalSources, InlineIntoHtml) {
  std::string const url = png_url(png_bytes());
  struct Case {
    std::string html, expected;
  } const cases[] = {
      {R"(<p><img src="img.png" alt="a"></p>)", R"(<p><img src=")" + url + R"(" alt="a"></p>)"},
      {"<img src='img.png'>", "<img src='" + url + "'>"},
      {R"(<img alt="x" src="img.png" width="50%">)", R"(<img alt="x" src=")" + url + R"(" width="50%">)"},
      // refused sources are emptied in place; the rest of the tag is left exactly as it was
      {R"(<img src="%2E%2E/secret.png" alt="%2E%2E/secret.png">)", R"(<img src="" alt="%2E%2E/secret.png">)"},
      {R"(<img src=" " alt="x">)", R"(<img src="" alt="x">)"},
      {R"(<img alt="sub/../img.png" src="sub/../img.png">)", R"(<img alt="sub/../img.png" src="">)"},
      {R"(<img src="link.png">)", R"(<img src="">)"},
      // the quoted text is escaped: the path is the value it stands for
      {R"(<img src="a&amp;b.png">)", R"(<img src=")" + url + R"(">)"},
      {R"(<img src="a&#38;b.png" alt="a&amp;b">)", R"(<img src=")" + url + R"(" alt="a&amp;b">)"},
      {R"(<img src="&#x69;mg.png">)", R"(<img src=")" + url + R"(">)"},
      {R"(<img src="&#46;&#46;/secret.png">)", R"(<img src="">)"},
      {R"(<img src="a&amp;amp;b.png">)", R"(<img src="a&amp;amp;b.png">)"},
      {R"(<img src="a&b.png">)", R"(<img src=")" + url + R"(">)"},  // a bare "&" is itself
      {R"(<img src="a&#0;b.png">)", R"(<img src="a&#0;b.png">)"},
      // unavailable, non-local and unrecognised forms stay
      {R"(<img src="missing.png">)", R"(<img src="missing.png">)"},
      {R"(<img src="pic.bmp">)", R"(<img src="pic.bmp">)"},
      {R"(<img src="https://x/img.png">)", R"(<img src="https://x/img.png">)"},
      {R"(<img src=img.png>)", R"(<img src=img.png>)"},
      {R"(<img src = "img.png">)", R"(<img src = "img.png">)"},
      {R"(<IMG SRC="img.png">)", R"(<IMG SRC="img.png">)"},
      {R"(<img src="img.png>)", R"(<img src="img.png>)"},
      {R"(<p>a</p><img src="img.png")", R"(<p>a</p><img src="img.png")"},
      {R"(<p>no images</p>)", R"(<p>no images</p>)"},
  };
  for (auto const& c : cases) {
    std::string html = c.html;
    inline_local_images_in_html(html, doc);
    EXPECT_EQ(html, c.expected) << c.html;
  }
  // The first replacement makes the text longer, and the second tag must still be found and
  // replaced.
  std::string two = R"(<img src="img.png"><img src="./img.png">)";
  inline_local_images_in_html(two, doc);
  EXPECT_EQ(two, R"(<img src=")" + url + R"("><img src=")" + url + R"(">)");
}

// With a usable document the first tag would be emptied and the second filled. Without one there
// is no folder to resolve against, so the text stays and the Markdown image is not even counted as
// skipped.
TEST_F(LocalSources, BadDocumentPathLeavesEverythingAlone) {
  std::string html = R"(<img src="%2E%2E/x.png"><img src="img.png">)";
  std::string before = html;
  inline_local_images_in_html(html, dir / "missing.md");
  EXPECT_EQ(html, before);
  auto embedded = embed_local_images_in_markdown("![a](img.png)\n", dir / "missing.md");
  EXPECT_EQ(embedded.text, "![a](img.png)\n");
  EXPECT_EQ(embedded.embedded_count, 0u);
  EXPECT_EQ(embedded.skipped_count, 0u);
}

// Unlike in HTML, a refused target keeps its text. Backslashes are read in pairs: in ![a\]b] the
// first bracket is escaped and the alt text goes on, in ![a\\] the pair is one backslash and the
// bracket closes.
TEST_F(LocalSources, EmbedIntoMarkdown) {
  std::string const url = png_url(png_bytes());
  // A code span ends at a backtick run as long as its opener, so the single backtick inside the
  // double-backtick span does not close it. Likewise ~~~ does not close a ~~~~ fence, but blanks
  // and a carriage return after the closing run are accepted.
  struct Case {
    std::string source, expected;
    uint64_t embedded, skipped;
  } const cases[] = {
      {"![a](img.png)", "![a](" + url + ")", 1, 0},
      {"x ![a]( img.png ) y ![b](img.png#k)", "x ![a](" + url + ") y ![b](" + url + ")", 2, 0},
      {"![a](img.png)\r\n![b](img.png)\r\n", "![a](" + url + ")\r\n![b](" + url + ")\r\n", 2, 0},
      {"![a\\]b](img.png)", "![a\\]b](" + url + ")", 1, 0},
      {"![a\\\\](img.png)", "![a\\\\](" + url + ")", 1, 0},
      // refused and unavailable targets stay and are counted as skipped
      {"![a](%2E%2E/secret.png) ![b](missing.png) ![c](pic.bmp)",
       "![a](%2E%2E/secret.png) ![b](missing.png) ![c](pic.bmp)", 0, 3},
      {"![a](img.png \"title\")", "![a](img.png \"title\")", 0, 1},
      // untouched and uncounted
      {"![a](<img.png>) ![b]() ![c](  ) ![d](https://x/img.png)",
       "![a](<img.png>) ![b]() ![c](  ) ![d](https://x/img.png)", 0, 0},
      {"\\![a](img.png)", "\\![a](img.png)", 0, 0},
      {"`![a](img.png)` ``x ` ![b](img.png)`` ![c](img.png)", "`![a](img.png)` ``x ` ![b](img.png)`` ![c](" + url + ")",
       1, 0},
      {"`open ![a](img.png)", "`open ![a](img.png)", 0, 0},
      {"![ref][label] <img src=\"img.png\">", "![ref][label] <img src=\"img.png\">", 0, 0},
      {"![a] (img.png)", "![a] (img.png)", 0, 0},
      {"![no close", "![no close", 0, 0},
      {"![a](img.png", "![a](img.png", 0, 0},
      {"```\n![a](img.png)\n```\n![b](img.png)", "```\n![a](img.png)\n```\n![b](" + url + ")", 1, 0},
      {"  ~~~~ md\n![a](img.png)\n~~~\n~~~~  \r\n![b](img.png)", "  ~~~~ md\n![a](img.png)\n~~~\n~~~~  \r\n![b](" + url + ")",
       1, 0},
      {"    ![a](img.png)", "    ![" "a](" + url + ")", 1, 0},  // indented code is not recognised
  };
  for (auto const& c : cases) {
    auto result = embed_local_images_in_markdown(c.source, doc);
    EXPECT_EQ(result.text, c.expected) << c.source;
    EXPECT_EQ(result.embedded_count, c.embedded) << c.source;
    EXPECT_EQ(result.skipped_count, c.skipped) << c.source;
  }
}

}  // namespace
}  // namespace tolv::asset_resolver
