#pragma once
// The folder dialog as the file browser's folder picker needs it. The shell's dialog code implements it and hands
// it to the file browser (FileBrowser::set_folder_chooser); tests script it.
#include <optional>
#include <string>

#include "support/expected.hpp"

namespace tolv::file_access {

class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  // Shows a folder dialog (no filter, no starting folder) and blocks the calling worker, never the main thread,
  // until it is answered: the chosen folder's local path, none when the user cancelled, or the failure's text.
  virtual Expected<std::optional<std::string>, std::string> choose_folder() = 0;
};

}  // namespace tolv::file_access
