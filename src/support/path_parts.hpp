#pragma once
// Name parts of a POSIX path as bytes: only "/" separates, "\" is an ordinary byte.
#include <optional>
#include <string>
#include <string_view>

namespace tolv {

// The final component, trailing "/" ignored; none for "", "/", "." and "..".
std::optional<std::string_view> file_name(std::string_view path);
// The final component without its last extension (".notes.md" -> ".notes", ".md" -> ".md").
std::optional<std::string_view> file_stem(std::string_view path);
// The text after the last "." of the final component; none when there is no "." or the only one leads.
std::optional<std::string_view> extension(std::string_view path);
// The folder holding the final component: "" for a bare name, none when there is no final component.
std::optional<std::string> parent_folder(std::string_view path);
// `folder` + "/" + `name` (no doubled "/"); a bare `name` when `folder` is empty.
std::string join_path(std::string_view folder, std::string_view name);
// True when one of the components is "..".
bool has_parent_dir_component(std::string_view path);
// True when `path` lies at or below `folder`, compared component by component (both absolute or both relative).
bool starts_with_components(std::string_view path, std::string_view folder);
// `path` below `folder` as a relative path ("" when they are equal); only meaningful after starts_with_components.
std::string relative_to(std::string_view path, std::string_view folder);

}  // namespace tolv
