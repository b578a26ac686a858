#pragma once
// The file dialogs on GTK: GtkFileChooserNative (a portal where the desktop has one), parented and modal to the
// calling window, answered through its response signal; the main loop never waits inside a dialog.
#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "file_access/dialog_facility.hpp"
#include "support/main_thread.hpp"

namespace tolv::shell {

class GtkFileDialogs final : public file_access::FileDialogFacility {
 public:
  // The open window of a label, or null; called on the main thread.
  using WindowLookup = std::function<GtkWindow*(std::string_view label)>;
  GtkFileDialogs(MainThreadQueue& main_thread, WindowLookup lookup);

  // From any thread: the dialog is shown on the main thread. A window that is gone, or closes while its dialog is
  // open, answers Cancelled.
  void show(file_access::DialogKind kind, file_access::FileDialogRequest request, std::string window,
            file_access::DialogDone done) override;
  // A message dialog in GTK's own words and language, the ones its file chooser asks with; Cancel is the default.
  void ask_replace(std::string path, std::string window, file_access::ReplaceDone done) override;

 private:
  void show_on_main(file_access::DialogKind kind, file_access::FileDialogRequest const& request,
                    std::string const& window, file_access::DialogDone done);
  void ask_replace_on_main(std::string const& path, std::string const& window, file_access::ReplaceDone done);
  MainThreadQueue& main_thread_;
  WindowLookup lookup_;
};

// "*.[mM][dD]" for "md": GTK's patterns count letter case, the filters must not.
std::string any_case_pattern(std::string_view extension);

}  // namespace tolv::shell
