#pragma once
// What the window-event handler does with the state: a destroyed window's file browser ends; dropped files are
// approved (Markdown for opening, importable documents for import). Nothing is opened or answered here: the page
// learns of a drop through the shell's own drop event and then calls the commands. Main thread.
#include <string>
#include <string_view>
#include <vector>

#include "command_seams/app_state.hpp"

namespace tolv::app_entry {

void on_window_destroyed(AppState& state, std::string_view label);
// `paths` as dropped, in drop order.
void on_files_dropped(AppState& state, std::vector<std::string> const& paths);

}  // namespace tolv::app_entry
