#pragma once
// The pickers: a dialog through the facility, a check of what was chosen, and an approval for exactly the use it
// was chosen for, made before the answer goes out. Cancelling approves nothing.
#include <optional>
#include <string>
#include <string_view>

#include "command_seams/services.hpp"
#include "file_access/dialog_facility.hpp"

namespace tolv::file_access {

// A runner's result: a path, none (cancelled), or a failure text.
using DialogRun = Expected<std::optional<std::string>, std::string>;

// Shows the dialog and waits, on the calling thread (never the main thread), until the facility answers.
DialogRun run_file_dialog(FileDialogFacility& facility, DialogKind kind, FileDialogRequest request,
                          std::string_view window);

// The starting folder and file name from a save picker's default path.
FileDialogRequest apply_dialog_default_path(FileDialogRequest request, std::string_view default_path);

// The path with its final extension made "pdf" (kept when it is "pdf" in any letter case), or the failure text
// "PDF export target must use a .pdf extension." for a path with no final name.
Expected<std::string, std::string> force_pdf_extension(std::string_view path);

// The local path a file URL names; none for any other URL.
std::optional<std::string> local_path_from_url(std::string_view url);

// The picker bodies. Each answers the path's text or null; the approvals go through `call.state.native_access`.
// The save pickers suggest the default name with their extension. When the chosen name lacks it (".md" is added,
// the PDF picker makes the final extension "pdf"), an existing file at the new name is replaced only after the
// facility's replace question; a no answers null.
app_entry::BodyResult pick_markdown_file_body(app_entry::CommandCall const& call);
app_entry::BodyResult pick_image_file_body(app_entry::CommandCall const& call);
app_entry::BodyResult pick_import_file_body(app_entry::CommandCall const& call);
app_entry::BodyResult pick_save_path_body(app_entry::CommandCall const& call,
                                          std::optional<std::string> const& default_path);
app_entry::BodyResult pick_pdf_save_path_body(app_entry::CommandCall const& call,
                                              std::optional<std::string> const& default_path);

}  // namespace tolv::file_access
