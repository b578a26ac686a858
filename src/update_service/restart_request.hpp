#pragma once
// The restart after an installed update. The shell registers how it closes every window (each window's
// unsaved-changes prompt runs, so no edit is dropped); when the last window is gone and the loop has ended, start-up
// runs `exec_pending_restart`. A window that refuses to close (or windows that close more than two minutes after the
// request) drop the restart: the new version starts next time.
#include <functional>
#include <string>
#include <vector>

namespace tolv::update_service {

// Main thread only. Called with no handler registered, nothing happens beyond remembering the request.
void set_close_all_windows_handler(std::function<void()> handler);
void request_restart_on_main_thread();
// Forgets the request (a window refused to close).
void cancel_restart();
bool restart_pending();

// Replaces the process with the current version's program, the original arguments and the environment from
// before the .env files were read. Returns only when there is no restart to run or exec failed.
void exec_pending_restart(std::vector<std::string> const& argv, std::vector<std::string> const& environment);

}  // namespace tolv::update_service
