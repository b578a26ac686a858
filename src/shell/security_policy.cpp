/*
 * Reduces a request URI of the application's own origin to its path, and derives each page's
 * security policy from the constant one by editing its text.
 */
#include "shell/security_policy.hpp"

namespace tolv::shell {

std::optional<std::string_view> app_request_path(std::string_view uri) {
  static constexpr std::string_view kOrigin = "tolv://localhost";
  if (!uri.starts_with(kOrigin)) return std::nullopt;
  std::string_view rest = uri.substr(kOrigin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? std::string_view("/") : rest;
}

std::string content_security_policy(std::span<const std::string_view> script_hashes, bool allow_remote_images) {
  static constexpr std::string_view kScriptSrc = "script-src 'self'";
  static constexpr std::string_view kRemoteImages = " https:;";
  std::string policy(kContentSecurityPolicy);
  if (!allow_remote_images) {
    size_t images = policy.find("img-src ");
    // One character less than the match is erased, so the semicolon ending the image sources
    // stays.
    policy.erase(policy.find(kRemoteImages, images), kRemoteImages.size() - 1);
  }
  // Searched after the erasure, which shifts this position.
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
