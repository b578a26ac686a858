#pragma once
// Path keys and normalisation. A path is its bytes (std::string): only "/" separates components, "\" is an
// ordinary byte, and letter case always counts. Bytes that are not UTF-8 stay as they are; they become U+FFFD only
// in `display_path`, the text form for messages and JSON.
#include <string>
#include <string_view>
#include <vector>
#include <system_error>

#include "support/expected.hpp"

namespace tolv {

using PathResult = Expected<std::string, std::error_code>;

// The names of a path, without empty and "." components (".." stays): "/a//./b/" gives {"a", "b"}.
std::vector<std::string_view> path_components(std::string_view path);

// The comparison key: the canonical path (realpath) when the entry exists. Otherwise the canonical path of its
// longest existing prefix (as the system walks it: links followed, ".." after a link leaves the link's target)
// followed by the remaining names as written, "." and empty names dropped but ".." kept, so that no ".." cancels a
// name that is not there yet and could become a link; a dangling link at the first missing name is followed. A
// relative path none of whose prefixes exists stays relative. Never fails; keys compare as bytes.
std::string resolve_path(std::string_view path);

// "." dropped, ".." removes the name before it (dropped right after the root, kept at the start of a relative
// path), repeated and trailing "/" collapsed. No disk access. A relative path that cancels out becomes ".".
std::string normalize_lexically(std::string_view path);

// The text of a path: its bytes as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string display_path(std::string_view path);

// True when some existing prefix of the path (the path itself included) is a symbolic link. Failed queries are
// skipped; a link whose target is missing does not count.
bool has_reparse_point_ancestor(std::string_view path);

// The canonical path of an existing file that is not a folder; a folder fails with EISDIR, a missing entry with the
// system's error. A path holding NUL fails with EINVAL.
PathResult normalize_path(std::string_view path);
// The same for a folder; anything else fails with ENOTDIR. normalize_directory_path("/") is "/".
PathResult normalize_directory_path(std::string_view path);

// True when `path` lies under `base` component by component (bytes compared exactly; "/docs" does not contain
// "/docs2/a.md") and no entry below `base`, the path itself included, is a symbolic link. Missing entries pass;
// `base` itself is not checked. A ".." below the base, or a NUL anywhere, answers false.
bool is_inside_without_links(std::string_view base, std::string_view path);

}  // namespace tolv
