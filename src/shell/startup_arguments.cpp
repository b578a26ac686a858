#include "shell/startup_arguments.hpp"

#include <cerrno>

#include "app_entry/open_requests.hpp"
#include "support/extensions.hpp"
#include "support/path_keys.hpp"

namespace tolv::shell {

namespace {

bool opens(std::string const& candidate) {
  return is_markdown_path(candidate) && normalize_path(candidate).has_value();
}

// Why the argument taken as a path is not opened.
std::string reason(std::string const& path) {
  auto normalized = normalize_path(path);
  if (!normalized) {
    if (normalized.error() == std::errc::no_such_file_or_directory) return "no such file";
    if (normalized.error() == std::errc::is_a_directory) return "it is a folder";
    return normalized.error().message();
  }
  return "not a Markdown file (.md, .markdown, .mdown or .mkd)";
}

}  // namespace

std::vector<std::string> dropped_argument_notes(std::vector<std::string> const& arguments,
                                                std::optional<std::string> const& cwd) {
  std::vector<std::string> notes;
  for (auto const& argument : arguments) {
    auto candidates = app_entry::document_path_candidates(argument, cwd);
    bool kept = false;
    for (auto const& c : candidates) kept = kept || opens(c);
    if (kept) continue;
    notes.push_back("Tolv: not opening " + display_path(argument) + ": " + reason(candidates.front()));
  }
  return notes;
}

}  // namespace tolv::shell
