/*
 * Splits, joins and compares POSIX paths as plain bytes, without disk access and without resolving
 * "..". The stem, extension and parent functions build on file_name, so where it finds no name
 * they answer none too. The views handed back point into the caller's bytes and live no longer
 * than those. The containment functions work on the names from path_components, so doubled slashes
 * and "." make no difference to them.
 */
#include "support/path_parts.hpp"

#include <vector>

#include "support/path_keys.hpp"

namespace tolv {
using tolv::path_components;

namespace {

// Stops at one byte, so "/" and "//" both end as "/" instead of an empty path.
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::optional<std::string_view> file_name(std::string_view path) {
  path = strip_trailing_slashes(path);
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

std::optional<std::string_view> file_stem(std::string_view path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  size_t dot = name->rfind('.');
  // "a.tar.gz" loses just ".gz"; a dot at index 0 belongs to the name itself.
  if (dot == std::string_view::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::optional<std::string_view> extension(std::string_view path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // "notes." gives an empty extension, which differs from none.
  return name->substr(dot + 1);
}

std::optional<std::string> parent_folder(std::string_view path) {
  std::string_view stripped = strip_trailing_slashes(path);
  if (!file_name(stripped)) return std::nullopt;
  size_t slash = stripped.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view folder = stripped.substr(0, slash);
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  // "/a" is cut to nothing because its one slash is the root, so the root is put back.
  if (folder.empty()) return std::string("/");
  return std::string(folder);
}

std::string join_path(std::string_view folder, std::string_view name) {
  // Here the name keeps its leading slashes; below they are dropped.
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (out.back() != '/') out += '/';
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  out += name;
  return out;
}

bool has_parent_dir_component(std::string_view path) {
  for (auto part : path_components(path))
    if (part == "..") return true;
  return false;
}

bool starts_with_components(std::string_view path, std::string_view folder) {
  if (path.empty() || folder.empty()) return false;
  // path_components loses the leading slash, so without this test "/a" would count as lying under
  // "a".
  if ((path.front() == '/') != (folder.front() == '/')) return false;
  auto whole = path_components(path);
  auto base = path_components(folder);
  // A folder without names, such as "/" or ".", passes the loop at once.
  if (base.size() > whole.size()) return false;
  for (size_t i = 0; i < base.size(); ++i)
    if (whole[i] != base[i]) return false;
  return true;
}

std::string relative_to(std::string_view path, std::string_view folder) {
  auto whole = path_components(path);
  // Names are counted, not compared: "/a/b/c" with "/a" skips one and gives "b/c".
  size_t skip = path_components(folder).size();
  std::string out;
  for (size_t i = skip; i < whole.size(); ++i) {
    if (!out.empty()) out += '/';
    out += whole[i];
  }
  return out;
}

}  // namespace tolv
