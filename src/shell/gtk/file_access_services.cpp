#include "shell/gtk/file_access_services.hpp"

#include "shell/gtk/gtk_clipboard.hpp"
#include "shell/gtk/gtk_file_dialogs.hpp"

namespace tolv::shell {

void plug_in_dialogs_and_clipboard(app_entry::AppState& state, GtkShell& shell, MainThreadQueue& main_thread) {
  state.file_dialogs = std::make_shared<GtkFileDialogs>(main_thread, [&shell](std::string_view label) -> GtkWindow* {
    auto window = shell.find(label);
    return window && !window->is_gone() ? window->window() : nullptr;
  });
  state.clipboard = std::make_shared<GtkClipboardAccess>(main_thread);
  // X11 drops what we own when the program ends; a clipboard manager can keep it.
  g_signal_connect(shell.application(), "shutdown",
                   G_CALLBACK(+[](GApplication*, gpointer) { GtkClipboardAccess::store_for_exit(); }), nullptr);
}

}  // namespace tolv::shell
