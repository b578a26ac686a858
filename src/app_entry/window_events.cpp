/*
 * Hands a destroyed window's label to the file browser and turns dropped paths into open and
 * import approvals; when the part concerned is absent from the state, the event does nothing.
 */
#include "app_entry/window_events.hpp"

#include "support/extensions.hpp"

namespace tolv::app_entry {

void on_window_destroyed(AppState& state, std::string_view label) {
  if (state.file_browser) state.file_browser->release_file_browser_window(label);
}

void on_files_dropped(AppState& state, std::vector<std::string> const& paths) {
  if (!state.native_access) return;
  for (auto const& path : collect_dropped_document_paths(paths)) state.native_access->approve_open_path(path);
  for (auto const& path : paths)
    if (has_extension_in(path, IMPORTABLE_EXTENSIONS))
      state.native_access->approve_import_path(path);
}

}  // namespace tolv::app_entry
