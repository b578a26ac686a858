/*
 * Matches the last extension of a path against a list, ignoring ASCII case; the initializer-list
 * overload and the Markdown test both end in the span version.
 */
#include "support/extensions.hpp"

#include "support/path_parts.hpp"
#include "support/text.hpp"

namespace tolv {

bool has_extension_in(std::string_view path, std::span<std::string_view const> lower_case_extensions) {
  auto ext = extension(path);
  if (!ext || !text::is_valid_utf8(*ext)) return false;
  for (auto candidate : lower_case_extensions)
    if (text::ascii_iequals(*ext, candidate)) return true;
  return false;
}

// The span views the caller's list, which lives until the call returns, so nothing is copied.
bool has_extension_in(std::string_view path, std::initializer_list<std::string_view> lower_case_extensions) {
  return has_extension_in(path, std::span<std::string_view const>(lower_case_extensions.begin(),
                                                                  lower_case_extensions.size()));
}

bool is_markdown_path(std::string_view path) { return has_extension_in(path, MARKDOWN_EXTENSIONS); }

}  // namespace tolv
