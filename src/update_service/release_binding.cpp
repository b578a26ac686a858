/*
 * Decides whether a package may be installed, and under which version, from text alone. The file
 * name is taken out of the trusted comment and matched with the end of the offered address. What
 * stays between prefix and target suffix is then compared with the offered and the running
 * version; the first check that fails gives the reason. No signature is checked here, so the
 * caller must pass a comment that has already been verified.
 */
#include "update_service/release_binding.hpp"

#include "update_service/semver.hpp"

namespace tolv::update_service {

namespace {

constexpr std::string_view kPrefix = "tolv-";

// The value of the comment's "file:" field. minisign writes "timestamp:<n>\tfile:<name>\thashed"; fields are
// separated by tabs (the name may hold spaces).
std::optional<std::string_view> comment_file_name(std::string_view comment) {
  // In "timestamp:1\tfile:a.zip" the first tab is at 11, so the second field starts at 12. The
  // first "file:" field wins, even when its name is empty.
  for (size_t start = 0; start <= comment.size();) {
    size_t tab = comment.find('\t', start);
    std::string_view field = comment.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (field.starts_with("file:")) return field.substr(5);
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return std::nullopt;
}

// The last part of an address's path, without its query or fragment.
std::string_view address_file_name(std::string_view url) {
  // The query goes first, so a slash inside it cannot be taken for the last one of the path:
  // "dir/p.zip?x=/y" gives "p.zip".
  url = url.substr(0, url.find_first_of("?#"));
  size_t slash = url.rfind('/');
  return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

}  // namespace

std::string release_package_name(std::string_view version, std::string_view target) {
  return std::string(kPrefix) + std::string(version) + "-" + std::string(target) + ".zip";
}

Expected<std::string, std::string> signed_release_version(std::string_view trusted_comment, std::string_view url,
                                                          std::string_view offered_version,
                                                          std::string_view running_version,
                                                          std::string_view target) {
  auto fail = [](std::string why) { return unexpected(std::move(why)); };
  auto name = comment_file_name(trusted_comment);
  if (!name || name->empty()) return fail("the update signature does not name its package");
  std::string_view offered_name = address_file_name(url);
  if (*name != offered_name)
    return fail("the update signature is for " + std::string(*name) + ", not for the offered " +
                std::string(offered_name));
  std::string suffix = "-" + std::string(target) + ".zip";
  // The size test keeps prefix and suffix from sharing a hyphen. "tolv-linux-x86_64.zip" (21
  // characters) passes both other tests, yet 5 + 17 = 22, and the subtraction below would wrap
  // around.
  if (!name->starts_with(kPrefix) || !name->ends_with(suffix) || name->size() <= kPrefix.size() + suffix.size())
    return fail("the signed package " + std::string(*name) + " is not a release for " + std::string(target));
  std::string_view version = name->substr(kPrefix.size(), name->size() - kPrefix.size() - suffix.size());
  auto signed_version = parse_semver(version);
  auto offered = parse_semver(offered_version);
  auto running = parse_semver(running_version);
  if (!signed_version) return fail("the signed package " + std::string(*name) + " does not carry a version");
  // Parsed versions are compared, so an offered "v1.2.0" matches a signed "1.2.0". An offered
  // version that does not parse ends here too.
  if (!offered || compare_semver(*signed_version, *offered) != 0)
    return fail("the signed package is version " + std::string(version) + ", not the offered " +
                std::string(offered_version));
  if (!running || compare_semver(*signed_version, *running) <= 0)
    return fail("the signed package is version " + std::string(version) + ", which is not newer than " +
                std::string(running_version));
  return std::string(version);
}

}  // namespace tolv::update_service
