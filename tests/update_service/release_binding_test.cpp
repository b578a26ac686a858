/*
 * Checks that the version to install is taken from the file name in the signed comment and
 * accepted only when everything else agrees with it. That name has to match the last part of the
 * offered address, fit the platform, carry a full version equal to the offered one, and be newer
 * than the running program. Each row breaks one of these rules or shows an allowed variation.
 */
#include "update_service/release_binding.hpp"

#include <gtest/gtest.h>

namespace tolv::update_service {
namespace {

// The version a verified package installs as, from minisign's trusted comment and the offered address.
TEST(ReleaseBinding, TheSignedFileNameDecidesTheVersion) {
  std::string const url = "https://example.test/releases/tolv-0.6.0-linux-x86_64.zip";
  // Fields in the comment are separated by tabs. A row below with a space before "file:" is
  // refused for that reason, while a comment that is nothing but the file field is accepted.
  auto comment = [](std::string const& file) { return "timestamp:1700000000\tfile:" + file + "\thashed"; };
  // Rows with ok set give the exact version in want, and the others a piece of the error text. In
  // the second row the address ends in "?sig=1#x", which must not count as part of the file name.
  struct Case {
    std::string comment, url, offered, running;
    std::string want;  // the version, or a part of the reason
    bool ok;
  } const cases[] = {
      {comment("tolv-0.6.0-linux-x86_64.zip"), url, "0.6.0", "0.5.2", "0.6.0", true},
      {"timestamp:1\tfile:tolv-0.6.0-linux-x86_64.zip", url + "?sig=1#x", "0.6.0", "0.5.2", "0.6.0", true},
      {comment("tolv-0.6.0-rc.1+b7-linux-x86_64.zip"),
       "https://example.test/tolv-0.6.0-rc.1+b7-linux-x86_64.zip", "0.6.0-rc.1+b7", "0.5.2", "0.6.0-rc.1+b7", true},
      {"file:tolv-0.6.0-linux-x86_64.zip", url, "0.6.0", "0.5.2", "0.6.0", true},
      // Not newer than the running program, whatever else agrees.
      {comment("tolv-0.5.2-linux-x86_64.zip"), "https://example.test/tolv-0.5.2-linux-x86_64.zip", "0.5.2",
       "0.5.2", "which is not newer than 0.5.2", false},
      {comment("tolv-0.4.0-linux-x86_64.zip"), "https://example.test/tolv-0.4.0-linux-x86_64.zip", "0.4.0",
       "0.5.2", "which is not newer than 0.5.2", false},
      {comment("tolv-0.6.0-linux-x86_64.zip"), url, "0.6.1", "0.5.2", "not the offered 0.6.1", false},
      {comment("tolv-0.6.0-linux-x86_64.zip"), "https://example.test/tolv-0.7.0-linux-x86_64.zip", "0.7.0",
       "0.5.2", "is for tolv-0.6.0-linux-x86_64.zip, not for the offered tolv-0.7.0-linux-x86_64.zip", false},
      {"timestamp:1 file:tolv-0.6.0-linux-x86_64.zip", url, "0.6.0", "0.5.2", "does not name its package", false},
      {"timestamp:1", url, "0.6.0", "0.5.2", "does not name its package", false},
      {"", url, "0.6.0", "0.5.2", "does not name its package", false},
      {comment("tolv-0.6.0-linux-x86_64.tar"), "https://example.test/tolv-0.6.0-linux-x86_64.tar", "0.6.0",
       "0.5.2", "is not a release for linux-x86_64", false},
      {comment("other-0.6.0-linux-x86_64.zip"), "https://example.test/other-0.6.0-linux-x86_64.zip", "0.6.0",
       "0.5.2", "is not a release for linux-x86_64", false},
      {comment("tolv--linux-x86_64.zip"), "https://example.test/tolv--linux-x86_64.zip", "0.6.0", "0.5.2",
       "is not a release for linux-x86_64", false},
      {comment("tolv-0.6-linux-x86_64.zip"), "https://example.test/tolv-0.6-linux-x86_64.zip", "0.6", "0.5.2",
       "does not carry a version", false},
      {comment("tolv-../0.6.0-linux-x86_64.zip"), "https://example.test/tolv-../0.6.0-linux-x86_64.zip", "0.6.0",
       "0.5.2", "is for tolv-../0.6.0-linux-x86_64.zip, not for the offered 0.6.0-linux-x86_64.zip", false},
  };
  for (auto const& c : cases) {
    // The first four arguments are all texts, so a swapped pair would compile. The order is
    // comment, address, offered version, running version.
    auto got = signed_release_version(c.comment, c.url, c.offered, c.running, "linux-x86_64");
    EXPECT_EQ(bool(got), c.ok) << c.comment;
    if (got) EXPECT_EQ(*got, c.want) << c.comment;
    else EXPECT_NE(got.error().find(c.want), std::string::npos) << c.comment << ": " << got.error();
  }
  // The name is built here the way the check above takes it apart, so the two have to change
  // together.
  EXPECT_EQ(release_package_name("0.6.0", "linux-aarch64"), "tolv-0.6.0-linux-aarch64.zip");
}

}  // namespace
}  // namespace tolv::update_service
