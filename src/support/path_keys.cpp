#include "support/path_keys.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/text.hpp"

namespace tolv {
namespace {

bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

Expected<std::string, std::error_code> real_path(std::string_view path) {
  if (holds_nul(path)) return unexpected(std::error_code(EINVAL, std::generic_category()));
  std::string owned(path);
  char* resolved = ::realpath(owned.c_str(), nullptr);
  if (!resolved) return unexpected(std::error_code(errno, std::generic_category()));
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::string join(std::string_view base, std::string_view name) {
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

enum class Want { File, Directory };

PathResult normalize_as(std::string_view path, Want want) {
  auto canonical = real_path(path);
  if (canonical) {
    // realpath answers for folders and files alike; the kind decides here.
    struct stat st {};
    if (::stat(canonical->c_str(), &st) != 0) return unexpected(std::error_code(errno, std::generic_category()));
    bool is_dir = S_ISDIR(st.st_mode);
    if (want == Want::File && is_dir) return unexpected(std::error_code(EISDIR, std::generic_category()));
    if (want == Want::Directory && !is_dir) return unexpected(std::error_code(ENOTDIR, std::generic_category()));
    return canonical;
  }
  std::error_code error = canonical.error();
  if (error.value() == EINVAL && holds_nul(path)) return unexpected(error);
  // A plain entry of the right kind, reached without links, still gets its lexical form.
  std::string owned(path);
  struct stat followed {};
  struct stat own {};
  if (::stat(owned.c_str(), &followed) != 0 || ::lstat(owned.c_str(), &own) != 0) return unexpected(error);
  if (S_ISLNK(own.st_mode)) return unexpected(error);
  bool kind_ok = want == Want::Directory ? S_ISDIR(followed.st_mode) : !S_ISDIR(followed.st_mode);
  if (!kind_ok || has_reparse_point_ancestor(path)) return unexpected(error);
  return normalize_lexically(path);
}

}  // namespace

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    if (!part.empty() && part != ".") out.push_back(part);
    pos = end + 1;
  }
  return out;
}

std::string normalize_lexically(std::string_view path) {
  if (path.empty()) return {};
  bool absolute = is_absolute(path);
  std::vector<std::string_view> out;
  for (std::string_view part : path_components(path)) {
    if (part != "..") {
      out.push_back(part);
    } else if (!out.empty() && out.back() != "..") {
      out.pop_back();
    } else if (!absolute) {
      out.push_back(part);
    }
    // ".." right after the root is dropped: nothing lies above it.
  }
  if (!absolute && out.empty()) return std::string(1, '.');
  std::string result;
  if (absolute) result.push_back('/');
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result.push_back('/');
    result.append(out[i]);
  }
  return result;
}

namespace {

constexpr int kLinkHops = 40;

std::string prefix_of(std::vector<std::string_view> const& parts, size_t count, bool absolute) {
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < count; ++i) out = out.empty() ? std::string(parts[i]) : join(out, parts[i]);
  return out;
}

// The key of a path that does not resolve as a whole: the system resolves its longest existing prefix (links and
// ".." as the kernel walks them), the names after it are kept as written. A ".." there is never cancelled: the
// name before it does not exist yet and may become a link. A dangling link where the first missing name is gets
// followed, since a file created through it lands at its target.
std::string resolve_missing(std::string_view path, int hops) {
  bool absolute = is_absolute(path);
  auto parts = path_components(path);
  size_t have = parts.size();
  std::string base = absolute ? "/" : "";
  for (; have > 0; --have) {
    if (auto found = real_path(prefix_of(parts, have, absolute))) {
      base = std::move(*found);
      break;
    }
  }
  if (have < parts.size() && hops > 0) {
    std::string first = base.empty() ? std::string(parts[have]) : join(base, parts[have]);
    struct stat own {};
    if (::lstat(first.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
      std::string target(PATH_MAX, '\0');
      ssize_t n = ::readlink(first.c_str(), target.data(), target.size());
      if (n > 0) {
        target.resize(static_cast<size_t>(n));
        std::string next = is_absolute(target) || base.empty() ? target : join(base, target);
        for (size_t i = have + 1; i < parts.size(); ++i) next = join(next, parts[i]);
        return resolve_missing(next, hops - 1);
      }
    }
  }
  std::string out = std::move(base);
  for (size_t i = have; i < parts.size(); ++i) out = out.empty() ? std::string(parts[i]) : join(out, parts[i]);
  if (out.empty()) return std::string(1, '.');
  return out;
}

}  // namespace

std::string resolve_path(std::string_view path) {
  auto canonical = real_path(path);
  if (canonical) return std::move(*canonical);
  if (holds_nul(path) || path.empty()) return normalize_lexically(path);
  return resolve_missing(path, kLinkHops);
}

std::string display_path(std::string_view path) { return text::lossy_utf8(path); }

bool has_reparse_point_ancestor(std::string_view path) {
  if (holds_nul(path) || path.empty()) return false;
  // Rebuilt from its first component, "." and ".." kept as written, so each prefix is the one the system walks.
  std::string partial = is_absolute(path) ? "/" : "";
  auto check = [](std::string const& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    if (::lstat(p.c_str(), &st) != 0) return false;
    return S_ISLNK(st.st_mode);
  };
  if (!partial.empty() && check(partial)) return true;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    partial = join(partial, part);
    if (check(partial)) return true;
  }
  return false;
}

PathResult normalize_path(std::string_view path) { return normalize_as(path, Want::File); }

PathResult normalize_directory_path(std::string_view path) { return normalize_as(path, Want::Directory); }

bool is_inside_without_links(std::string_view base, std::string_view path) {
  if (holds_nul(base) || holds_nul(path)) return false;
  if (is_absolute(base) != is_absolute(path)) return false;
  auto base_parts = path_components(base);
  auto path_parts = path_components(path);
  if (path_parts.size() < base_parts.size()) return false;
  for (size_t i = 0; i < base_parts.size(); ++i) {
    if (base_parts[i] != path_parts[i]) return false;
  }
  std::string partial(base);
  for (size_t i = base_parts.size(); i < path_parts.size(); ++i) {
    // A ".." would walk back out of the base while still matching it as a prefix.
    if (path_parts[i] == "..") return false;
    partial = join(partial, path_parts[i]);
    struct stat st {};
    if (::lstat(partial.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) return false;
  }
  return true;
}

}  // namespace tolv
