#pragma once
// The page's form of a path and its way back. A path reaches the page as its display text (U+FFFD for bytes that
// are not UTF-8), which names another file, or none, when taken as bytes. So each path handed to the page whose
// text holds U+FFFD is remembered here by that text, and the text the page sends back turns into those bytes again.
// Two different paths with one text are both left unreachable through it, rather than one standing in for the
// other. Entries never expire, like the approvals they come with. Safe from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "support/poison_lock.hpp"

namespace tolv::file_access {

class PagePaths {
 public:
  // Remembers `path` under its display text when that text holds U+FFFD (a valid name that holds U+FFFD itself
  // is remembered too, so that it makes a lookalike ambiguous). Other paths are their own text and need nothing.
  void remember(std::string_view path);
  // The bytes remembered for this text, else the text itself.
  std::string host_path(std::string_view page_path);

 private:
  // text -> the one path shown as it, or none when two were.
  PoisonLock<std::unordered_map<std::string, std::optional<std::string>>> forms_{"page path mutex poisoned",
                                                                                PoisonPolicy::EndProcess};
};

}  // namespace tolv::file_access
