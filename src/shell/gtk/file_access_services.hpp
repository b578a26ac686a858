#pragma once
// Plugs the GTK file dialogs and clipboard into the application state (main thread, before the first command).
#include "command_seams/app_state.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/main_thread.hpp"

namespace tolv::shell {

void plug_in_dialogs_and_clipboard(app_entry::AppState& state, GtkShell& shell, MainThreadQueue& main_thread);

}  // namespace tolv::shell
