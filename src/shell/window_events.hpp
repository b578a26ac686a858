#pragma once
// What the program does on its windows' events: a drop approves the dropped documents and importable files; a
// destroyed window ends its file-browser session.
#include <string>
#include <string_view>
#include <vector>

#include "command_seams/services.hpp"

namespace tolv::shell {

// Markdown files among the paths (normalised, once each) are approved for opening; then each path as dropped
// whose extension is importable is approved for import. Nothing is opened or answered here.
void approve_dropped_paths(app_entry::NativeAccess& access, std::vector<std::string> const& paths);

// The window's file-browser session and watcher end; none when the build has no file browser.
void release_window(app_entry::FileBrowserState* file_browser, std::string_view label);

}  // namespace tolv::shell
