/*
 * Checks how versions are ordered and how a release manifest becomes an offer. The first test
 * walks pairs of versions in both directions and then texts that must not parse. The second feeds
 * manifests to read_manifest for a program at 0.5.2 on linux-x86_64 and expects one of three
 * results: an error, a success without an offer, or a success with one.
 */
#include "update_service/manifest.hpp"

#include <gtest/gtest.h>

#include "update_service/semver.hpp"

namespace tolv::update_service {
namespace {

// Pre-release parts that are numbers compare as numbers, so beta.2 comes before beta.11, and a
// number comes before a word. Build metadata counts here too, although the SemVer standard ignores
// it for precedence: 1.0.0 is below 1.0.0+build.1, and +1 is below +2.
TEST(SemVer, Order) {
  // Each row: a < b.
  std::pair<char const*, char const*> const rows[] = {
      {"0.5.2", "0.5.3"},          {"0.5.9", "0.6.0"},          {"0.9.9", "1.0.0"},
      {"1.0.0-alpha", "1.0.0"},    {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"}, {"1.0.0-rc.1", "1.0.0"}, {"1.0.0", "1.0.0+build.1"},
      {"1.0.0+1", "1.0.0+2"},     {"0.5.2", "v0.6.0-beta.1"},  {"1.2.3", "10.0.0"},
  };
  for (auto [a, b] : rows) {
    auto x = parse_semver(a), y = parse_semver(b);
    // Both values are dereferenced below, so a row that does not parse has to end the test here.
    ASSERT_TRUE(x && y) << a << " " << b;
    EXPECT_LT(compare_semver(*x, *y), 0) << a << " < " << b;
    // The reverse order is checked as well, since a comparison that answered "less" for everything
    // would pass the line above.
    EXPECT_GT(compare_semver(*y, *x), 0) << b << " > " << a;
  }
  // A leading v is accepted and has no weight in the order.
  EXPECT_EQ(compare_semver(*parse_semver("v1.2.3-rc.1"), *parse_semver("1.2.3-rc.1")), 0);
  // These cover missing, extra and empty parts, leading zeros, and a number too large for 64 bits,
  // which must be refused and not wrap around.
  for (char const* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.x", "1.2.3+", "1..3",
                          "-1.2.3", "1.2.3-a..b", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

// When ok is false, detail is the exact error. When ok is true and version is null, the manifest
// is fine but offers nothing, and detail is not read.
struct ManifestCase {
  char const* name;
  char const* text;
  bool ok;
  char const* version;  // of the offer, nullptr when no update
  char const* detail;   // the url of the offer, or the error
};

TEST(Manifest, Reading) {
  // The "older" row has no package at all and still succeeds, so the version is compared before a
  // package is required. With 0.6.0 the same lack is an error.
  ManifestCase const cases[] = {
      {"same version", R"({"version":"0.5.2","url":"https://x/p.zip","signature":"s"})", true, nullptr, nullptr},
      {"older", R"({"version":"0.4.0"})", true, nullptr, nullptr},
      {"pre-release of the next", R"({"version":"0.6.0-beta.1","notes":"N","platforms":{"linux-x86_64":{"url":"https://x/a.zip","signature":"s"}}})",
       true, "0.6.0-beta.1", "https://x/a.zip"},
      {"top-level package", R"({"version":"v0.6.0","url":"https://x/t.zip","signature":"s","pub_date":"2026-01-01T00:00:00Z"})",
       true, "v0.6.0", "https://x/t.zip"},
      {"platforms win over top level", R"({"version":"0.6.0","url":"https://x/t.zip","signature":"s","platforms":{"linux-x86_64":{"url":"https://x/p.zip","signature":"s"}}})",
       true, "0.6.0", "https://x/p.zip"},
      {"no entry for us", R"({"version":"0.6.0","platforms":{"windows-x86_64":{"url":"https://x/w","signature":"s"}}})",
       false, nullptr, "the release manifest has no package for linux-x86_64"},
      {"entry without signature", R"({"version":"0.6.0","platforms":{"linux-x86_64":{"url":"https://x/w"}}})", false,
       nullptr, "the release manifest has no package address and signature for linux-x86_64"},
      {"no package at all", R"({"version":"0.6.0"})", false, nullptr,
       "the release manifest has no package address and signature for linux-x86_64"},
      {"no version", R"({"notes":"x"})", false, nullptr, "the release manifest has no version"},
      {"bad version", R"({"version":"six"})", false, nullptr, "the release manifest has an invalid version: six"},
      {"version not text", R"({"version":6})", false, nullptr, "the release manifest has a field of the wrong type"},
      {"pub_date not text", R"({"version":"0.6.0","pub_date":1})", false, nullptr,
       "the release manifest has a field of the wrong type"},
      {"not an object", R"([1])", false, nullptr, "the release manifest is not a JSON object"},
      {"not JSON", "<html>", false, nullptr, "the release manifest is not a JSON object"},
  };
  for (auto const& c : cases) {
    auto result = read_manifest(c.text, "0.5.2", "linux-x86_64");
    ASSERT_EQ(bool(result), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(result.error(), c.detail) << c.name;
      continue;
    }
    if (!c.version) {
      // The outer result holds a success and the inner optional is empty, so the two levels are
      // tested one after the other.
      EXPECT_FALSE(*result) << c.name;
      continue;
    }
    ASSERT_TRUE(*result) << c.name;
    // The offer keeps the version as the manifest spells it: "v0.6.0" stays "v0.6.0", although the
    // v is ignored in comparisons.
    EXPECT_EQ((*result)->version, c.version) << c.name;
    EXPECT_EQ((*result)->url, c.detail) << c.name;
    EXPECT_EQ((*result)->current_version, "0.5.2");
  }
  // Another platform is asked for here, which shows that a top-level package serves any machine
  // when the manifest has no platforms object.
  auto notes = read_manifest(R"({"version":"0.6.0","notes":"Fixes","url":"https://x","signature":"s"})", "0.5.2", "linux-aarch64");
  ASSERT_TRUE(notes && *notes);
  EXPECT_EQ((*notes)->notes, "Fixes");
}

}  // namespace
}  // namespace tolv::update_service
