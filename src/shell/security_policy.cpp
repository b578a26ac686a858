#include "shell/security_policy.hpp"

namespace tolv::shell {

std::string content_security_policy(std::span<const std::string_view> script_hashes) {
  static constexpr std::string_view kScriptSrc = "script-src 'self'";
  std::string policy(kContentSecurityPolicy);
  size_t at = policy.find(kScriptSrc) + kScriptSrc.size();
  std::string extra;
  for (auto h : script_hashes) {
    extra += ' ';
    extra += h;
  }
  policy.insert(at, extra);
  return policy;
}

}  // namespace tolv::shell
