/*
 * Runs a table of addresses through app_request_path, which gives the path to serve when the
 * scheme is tolv and the authority is exactly localhost, and nullopt for a port, a user part,
 * another host or no host.
 */
#include <gtest/gtest.h>

#include "shell/security_policy.hpp"

namespace tolv::shell {
namespace {

TEST(AppScheme, AnswersOnlyTheHostLocalhost) {
  struct Case {
    std::string_view uri;
    // Empty means refused. A path comes without its query and fragment, and is "/" when the
    // address has none.
    std::optional<std::string_view> path;
  } const cases[] = {
      {"tolv://localhost/index.html?file=%2Fa.md", "/index.html"},
      {"tolv://localhost/assets/index-AbCd1234.js", "/assets/index-AbCd1234.js"},
      {"tolv://localhost/", "/"},
      {"tolv://localhost", "/"},
      {"tolv://localhost?view=settings", "/"},
      {"tolv://localhost/a#b", "/a"},
      // What "//evil.example/x.js" in a document resolves to, and its near relations.
      {"tolv://evil.example/x.js", std::nullopt},
      {"tolv://localhost.evil.example/x.js", std::nullopt},
      {"tolv://localhost:8080/x.js", std::nullopt},
      {"tolv://localhost@evil.example/x.js", std::nullopt},
      {"tolv://user@localhost/x.js", std::nullopt},
      {"tolv://evil.example@localhost/x.js", std::nullopt},
      {"tolv:///x.js", std::nullopt},
      {"tolv:x.js", std::nullopt},
      {"http://localhost/x.js", std::nullopt},
      {"", std::nullopt},
  };
  for (auto const& c : cases) EXPECT_EQ(app_request_path(c.uri), c.path) << c.uri;
}

}  // namespace
}  // namespace tolv::shell
