#pragma once
// Bodies of the file-browser commands. Each works in the calling window's own session; what the user opens,
// creates or renames (a Markdown file) from it is approved for opening, so the document commands accept it next.
#include <optional>
#include <string>

#include "command_seams/services.hpp"

namespace tolv::file_access {

// When a path is given it must be the window's active document, before anything else.
app_entry::BodyResult initialize_file_browser_root_body(app_entry::CommandCall const& call,
                                                        std::optional<std::string> const& active_document_path);
app_entry::BodyResult list_file_browser_directory_body(app_entry::CommandCall const& call,
                                                       std::string const& entry_id);
app_entry::BodyResult refresh_file_browser_directory_body(app_entry::CommandCall const& call,
                                                          std::string const& directory_id);
app_entry::BodyResult go_file_browser_parent_body(app_entry::CommandCall const& call);
app_entry::BodyResult open_file_browser_document_body(app_entry::CommandCall const& call,
                                                      std::string const& entry_id);
app_entry::BodyResult rename_file_browser_entry_body(app_entry::CommandCall const& call, std::string const& entry_id,
                                                     std::string const& new_name);
app_entry::BodyResult create_file_browser_markdown_body(app_entry::CommandCall const& call,
                                                        std::string const& directory_id);
app_entry::BodyResult delete_file_browser_entry_body(app_entry::CommandCall const& call, std::string const& entry_id);
// On a worker: the folder dialog, then the chosen folder as the window's root; null when cancelled. Not available
// until the shell plugs in a folder chooser.
app_entry::BodyResult pick_file_browser_folder_body(app_entry::CommandCall const& call);

}  // namespace tolv::file_access
