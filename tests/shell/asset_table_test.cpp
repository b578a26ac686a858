/*
 * Packs a few small files into a Brotli-compressed table and checks what the asset code gives
 * back: which file answers a request, its bytes, content type and security policy, and the errors
 * for unknown paths and broken data. Requests go through serve_asset, while find_asset and
 * decompress_asset are called directly where a test needs a single entry. The last test compares
 * the embedded table with the build directory on disk.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "shell/asset_table.hpp"
#include "shell/security_policy.hpp"
#include "support/base64.hpp"
#include "support/sha256.hpp"

namespace tolv::shell {
namespace {

// size goes in as the room in out and comes back as the bytes written, so the buffer is allocated
// for the worst case and then cut. Left uncut, its padding zeros would end up in the blob and in
// the recorded compressed size.
std::string compress(std::string const& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<uint8_t const*>(bytes.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A small table built the way the generator builds it.
struct Fixture {
  std::map<std::string, std::string> files;
  std::string blob;
  std::vector<std::string> paths;
  std::vector<AssetEntry> entries;
  std::vector<std::string_view> hashes{"'sha256-one='", "'sha256-two='"};
  std::vector<std::string_view> page_inline{"'sha256-inline='"};
  std::vector<PageHashes> pages;
  AssetTable table;

  explicit Fixture(std::map<std::string, std::string> f) : files(std::move(f)) {
    for (auto const& [path, bytes] : files) paths.push_back(path);  // std::map: sorted by bytes
    for (auto const& path : paths) {
      std::string c = compress(files[path]);
      // The offset is the blob's size before this file is appended: 0 for the first entry, the
      // first one's compressed size for the second. The compressed size comes before the original
      // one.
      entries.push_back({path, blob.size(), static_cast<uint32_t>(c.size()), static_cast<uint32_t>(files[path].size())});
      blob += c;
    }
    if (files.count("/other.html")) pages.push_back({"/other.html", page_inline});
    // Made last, since appending to blob, entries or pages could move their storage away from a
    // table that refers to it.
    table = AssetTable{entries, blob, hashes, pages};
  }
};

// The result is built in place in the caller's variable, so no copy or move separates the table
// from the members it was made from. The font's length is given as 7 because its first byte is
// zero, which would otherwise end the string at once.
Fixture sample() {
  return Fixture({{"/index.html", "<!doctype html><div id=\"root\"></div>"},
                  {"/assets/index-AbCd1234.js", "console.log('hi')"},
                  {"/assets/index-AbCd1234.css", "body{}"},
                  {"/assets/KaTeX_Main-Regular-x1y2z3w4.woff2", std::string("\0\1\2font", 7)},
                  {"/docs/index.html", "<p>docs</p>"},
                  {"/other.html", "<script>1</script>"}});
}

TEST(AssetTable, LookupAndFallbacks) {
  Fixture f = sample();
  struct Case {
    std::string_view request, served;
  } const cases[] = {
      {"/index.html", "/index.html"},
      {"/assets/index-AbCd1234.js", "/assets/index-AbCd1234.js"},
      {"/other", "/other.html"},                       // + ".html"
      {"/docs", "/docs/index.html"},                   // + "/index.html"
      {"/docs/", "/docs/index.html"},
      {"/", "/index.html"},                            // the origin's own folder: the entry page
  };
  for (auto const& c : cases) {
    auto served = serve_asset(f.table, c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->path, c.served) << c.request;
    // Compares with the bytes of the file served, not the one requested, as "/docs" has no entry
    // of its own.
    EXPECT_EQ(served->bytes, f.files[served->path]) << c.request;
  }
  // Anything else is not found: the entry page in its place would load the program again where a link or an
  // address a document holds points.
  for (std::string_view request : {"/settings", "/other.md", "/docs/a.md", "/ASSETS/index-AbCd1234.js",
                                   "/assets/index-abcd1234.js", "/../etc/passwd", "/index.html/"}) {
    // "/settings" fails because neither "/settings.html" nor "/settings/index.html" exists, and
    // the two assets requests differ from a real path in letter case alone.
    auto served = serve_asset(f.table, request);
    EXPECT_FALSE(served) << request << " served " << (served ? served->path : "");
    if (!served) EXPECT_EQ(served.error(), "no asset for " + std::string(request));
  }
}

TEST(AssetTable, ContentTypesAndPolicy) {
  Fixture f = sample();
  auto page = serve_asset(f.table, "/index.html");
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  // The entry page: every script hash and no inline one of its own.
  EXPECT_EQ(page->content_security_policy, content_security_policy(f.hashes));
  auto other = serve_asset(f.table, "/other.html");
  // Policies are compared as whole strings, with the table's hashes first and the page's own after
  // them.
  std::vector<std::string_view> with_inline{"'sha256-one='", "'sha256-two='", "'sha256-inline='"};
  EXPECT_EQ(other->content_security_policy, content_security_policy(with_inline));
  auto script = serve_asset(f.table, "/assets/index-AbCd1234.js");
  EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");
  // Every answer carries the policy.
  EXPECT_EQ(script->content_security_policy, content_security_policy(f.hashes));
  EXPECT_EQ(serve_asset(f.table, "/assets/index-AbCd1234.css")->content_security_policy,
            content_security_policy(f.hashes));
  EXPECT_EQ(serve_asset(f.table, "/assets/index-AbCd1234.css")->content_type, "text/css; charset=utf-8");
  // The image sources follow the setting given for the request.
  EXPECT_EQ(page->content_security_policy.find("https:"), std::string::npos);
  EXPECT_EQ(serve_asset(f.table, "/index.html", true)->content_security_policy, content_security_policy(f.hashes, true));
  EXPECT_NE(serve_asset(f.table, "/index.html", true)->content_security_policy.find("blob: https:;"), std::string::npos);
  EXPECT_EQ(serve_asset(f.table, "/assets/KaTeX_Main-Regular-x1y2z3w4.woff2")->content_type, "font/woff2");
  EXPECT_EQ(content_type_for("/a.png"), "image/png");
  EXPECT_EQ(content_type_for("/a.ttf"), "font/ttf");
  EXPECT_EQ(content_type_for("/a.woff"), "font/woff");
  EXPECT_EQ(content_type_for("/a.bin"), "application/octet-stream");
}

TEST(AssetTable, DamagedStreamIsAnErrorNotTheEntryPage) {
  Fixture f = sample();
  std::string damaged = f.blob;
  AssetEntry const* js = find_asset(f.table, "/assets/index-AbCd1234.js");
  // Flips four bits in each of two bytes near the start of this stream. The damage is done to a
  // copy, so the fixture's blob stays intact for the second half.
  damaged[js->offset + 1] ^= 0x55;
  damaged[js->offset + 2] ^= 0x55;
  AssetTable table{f.entries, damaged, f.hashes, f.pages};
  auto served = serve_asset(table, "/assets/index-AbCd1234.js");
  ASSERT_FALSE(served);
  EXPECT_NE(served.error().find("damaged"), std::string::npos);
  // An entry pointing past the blob never reads outside it.
  std::vector<AssetEntry> entries = f.entries;
  // Entry 0 is the font, since "K" sorts before "i". Its offset now lies 10 bytes past the end,
  // and decompress_asset gets the entry directly, with no lookup in between.
  entries[0].offset = f.blob.size() + 10;
  AssetTable beyond{entries, f.blob, f.hashes, f.pages};
  EXPECT_FALSE(decompress_asset(beyond, entries[0]));
}

TEST(AssetTable, NoEntryPageNoAnswer) {
  Fixture f(std::map<std::string, std::string>{{"/assets/a-12345678.js", "1"}});
  EXPECT_FALSE(serve_asset(f.table, "/index.html"));
}

#ifdef TOLV_HAVE_EMBEDDED_ASSETS
// The table the program carries: every file of the front-end build is found, intact, and each script's hash is in
// the list while the page's is not.
TEST(EmbeddedAssets, MatchTheFrontEndBuild) {
  AssetTable const& table = embedded_assets();
  namespace fs = std::filesystem;
  fs::path dist = TOLV_WEB_DIST_DIR;
  ASSERT_TRUE(fs::exists(dist / "index.html"));
  size_t files = 0, scripts = 0;
  for (auto const& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Brings the name into the form of the table's paths: a leading slash, then forward slashes on
    // every platform, as in "/assets/a.js".
    std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
    AssetEntry const* found = find_asset(table, path);
    ASSERT_NE(found, nullptr) << path;
    EXPECT_EQ(decompress_asset(table, *found), bytes.str()) << path;
    auto digest = sha256(bytes.str());
    // The single quotes are part of the listed text, so the comparison needs them too.
    std::string hash = "'sha256-" +
                       base64::encode(std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size())) +
                       "'";
    bool listed = std::find(table.script_hashes.begin(), table.script_hashes.end(), hash) != table.script_hashes.end();
    bool script = path.ends_with(".js");
    scripts += script;
    // Works both ways: a script whose hash is not listed fails, and so does any other file whose
    // hash is.
    EXPECT_EQ(listed, script) << path;
  }
  // The loop has shown that each file has an entry; equal counts then rule out entries with no
  // file behind them.
  EXPECT_EQ(table.entries.size(), files);
  EXPECT_EQ(table.script_hashes.size(), scripts);
  auto page = serve_asset(table, "/index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->bytes.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(page->content_security_policy.find("script-src 'self' 'sha256-"), std::string::npos);
}
#endif

}  // namespace
}  // namespace tolv::shell
