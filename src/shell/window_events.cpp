/*
 * Turns a window's drop or destruction into calls on the services passed in, keeping no state of
 * its own.
 */
#include "shell/window_events.hpp"

#include "command_seams/open_requests.hpp"
#include "support/extensions.hpp"

namespace tolv::shell {

void approve_dropped_paths(app_entry::NativeAccess& access, std::vector<std::string> const& paths) {
  for (auto const& path : app_entry::collect_dropped_document_paths(paths)) access.approve_open_path(path);
  // Runs over the raw list, since importable files need not be among the collected documents.
  for (auto const& path : paths)
    if (has_extension_in(path, IMPORTABLE_EXTENSIONS)) access.approve_import_path(path);
}

void release_window(app_entry::FileBrowserState* file_browser, std::string_view label) {
  if (file_browser) file_browser->release_file_browser_window(label);
}

}  // namespace tolv::shell
