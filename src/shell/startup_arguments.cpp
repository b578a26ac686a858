/*
 * Finds the start-up arguments that lead to no document and words the complaint about them.
 * unopened_arguments expands each argument into candidate paths, drops the argument if one of them
 * passes opens, and otherwise asks reason for the cause. The note and message functions only
 * format the resulting pairs.
 */
#include "shell/startup_arguments.hpp"

#include <cerrno>

#include "command_seams/open_requests.hpp"
#include "support/extensions.hpp"
#include "support/path_keys.hpp"

namespace tolv::shell {

namespace {

bool opens(std::string const& candidate) {
  return is_markdown_path(candidate) && normalize_path(candidate).has_value();
}

// Why the argument taken as a path is not opened.
std::string reason(std::string const& path) {
  // Repeats the normalisation done in opens to get its error. If it succeeds, only the extension
  // test can have failed. A missing notes.txt is therefore "no such file", while an existing one
  // is "not a Markdown file".
  auto normalized = normalize_path(path);
  if (!normalized) {
    if (normalized.error() == std::errc::no_such_file_or_directory) return "no such file";
    if (normalized.error() == std::errc::is_a_directory) return "it is a folder";
    return normalized.error().message();
  }
  return "not a Markdown file (.md, .markdown, .mdown or .mkd)";
}

}  // namespace

std::vector<UnopenedArgument> unopened_arguments(std::vector<std::string> const& arguments,
                                                 std::optional<std::string> const& cwd) {
  std::vector<UnopenedArgument> unopened;
  for (auto const& argument : arguments) {
    auto candidates = app_entry::document_path_candidates(argument, cwd);
    bool kept = false;
    // One candidate that opens is enough; the later ones are then not tested.
    for (auto const& c : candidates) kept = kept || opens(c);
    // Only the first candidate's failure is reported, even when later ones failed for another
    // reason.
    if (!kept) unopened.push_back({display_path(argument), reason(candidates.front())});
  }
  return unopened;
}

std::string unopened_note(UnopenedArgument const& u) { return "Tolv: not opening " + u.shown + ": " + u.reason; }

std::vector<std::string> dropped_argument_notes(std::vector<std::string> const& arguments,
                                                std::optional<std::string> const& cwd) {
  std::vector<std::string> notes;
  for (auto const& u : unopened_arguments(arguments, cwd)) notes.push_back(unopened_note(u));
  return notes;
}

std::string unopened_message(std::vector<UnopenedArgument> const& unopened) {
  if (unopened.empty()) return {};
  if (unopened.size() == 1) return "Could not open " + unopened[0].shown + ": " + unopened[0].reason + ".";
  std::string text = "Could not open these files:";
  for (auto const& u : unopened) text += "\n" + u.shown + ": " + u.reason;
  return text;
}

}  // namespace tolv::shell
