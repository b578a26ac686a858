#pragma once
// Semantic versions (2.0) and their order; a leading "v" is accepted.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolv::update_service {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers; empty: a release
  std::vector<std::string> build;  // build metadata identifiers
};

std::optional<SemVer> parse_semver(std::string_view text);
// Negative, zero or positive. Build metadata breaks a tie (by the same identifier rules; none < some).
int compare_semver(SemVer const& a, SemVer const& b);

}  // namespace tolv::update_service
