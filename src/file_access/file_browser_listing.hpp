#pragma once
// One folder of the file browser as the page sees it: its visible sub-folders and Markdown files, sorted, with
// their ids. The host keeps each entry's path as bytes beside the page's text of it, which names another file (or
// none) when the name is not UTF-8.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/file_access_records.hpp"
#include "support/app_error.hpp"

namespace tolv::file_access {

struct ListedEntry {
  records::FileBrowserEntry record;
  std::string path;  // the bytes the record's path text stands for
};

// short_hash of "file-browser-entry:" / "file-browser-directory:" and the path's text. The same path always gets
// the same id, in every window and every run.
std::string file_browser_entry_id(std::string_view path);
std::string file_browser_directory_id(std::string_view path);

// The folder's entries in display order. `folder` must be canonical (normalize_directory_path): each entry's
// canonical path is then the folder joined with its name, as no listed entry is a symbolic link. Skipped: names
// beginning with ".", names the folder's ".hidden" file lists, symbolic links, and files that are not regular
// Markdown files (a FIFO or socket named x.md included). A name that is not UTF-8 is listed with an empty name.
// The folder cannot be opened or read: AppError::io, nothing listed.
AppResult<std::vector<ListedEntry>> read_file_browser_entries(std::string const& folder);

// Folders first; within a kind by the names' full Unicode lower case (root locale) as UTF-8 bytes. Callers sort
// stably, so equal keys keep the folder's own order.
bool file_browser_entry_order(ListedEntry const& a, ListedEntry const& b);
// The sort key of one name: ICU's locale-independent full lower-case mapping.
std::string file_browser_sort_key(std::string_view name);

// id, name (the final component when it is UTF-8, else the whole path text), path text, whether there is a parent.
records::FileBrowserDirectory build_directory_listing(std::string const& folder,
                                                       std::vector<ListedEntry> const& entries);

// The folder above a canonical or lexical path; none for "/" and for a name without a folder.
std::optional<std::string> parent_folder(std::string_view path);
// `folder` and one name, without doubling the root's "/".
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace tolv::file_access
