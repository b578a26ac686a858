/*
 * Maps lossy display texts back to path bytes: remember fills one locked table and host_path reads
 * it, both skipping paths without the replacement character.
 */
#include "file_access/page_paths.hpp"

#include "support/path_keys.hpp"

namespace tolv::file_access {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
}

void PagePaths::remember(std::string_view path) {
  std::string text = display_path(path);
  if (text.find(kReplacement) == std::string::npos) return;
  auto forms = forms_.lock();
  auto [it, inserted] = forms->try_emplace(std::move(text), std::string(path));
  // A cleared entry stays cleared: a third path with this text finds no value to differ from and
  // cannot claim it.
  if (!inserted && it->second && *it->second != path) it->second.reset();
}

std::string PagePaths::host_path(std::string_view page_path) {
  if (page_path.find(kReplacement) == std::string_view::npos) return std::string(page_path);
  auto forms = forms_.lock();
  auto it = forms->find(std::string(page_path));
  if (it == forms->end() || !it->second) return std::string(page_path);
  return *it->second;
}

}  // namespace tolv::file_access
