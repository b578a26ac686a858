#pragma once
// What a picker hands the platform's file dialogs, and what comes back. The GTK shell implements the facility;
// tests script its outcomes.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolv::file_access {

enum class DialogKind { Open, Save, Folder };

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, any letter case matches
};

struct FileDialogRequest {
  std::optional<DialogFilter> filter;          // none for the folder dialog
  std::optional<std::string> starting_folder;  // an empty one is ignored
  std::optional<std::string> file_name;
  bool operator==(FileDialogRequest const&) const = default;
};
inline bool operator==(DialogFilter const& a, DialogFilter const& b) {
  return a.name == b.name && a.extensions == b.extensions;
}

// What the user did: cancelled, chose a local path, or chose an item known only by its URL.
struct DialogOutcome {
  enum class Kind { Cancelled, Path, Url } kind = Kind::Cancelled;
  std::string value;
};

using DialogDone = std::function<void(DialogOutcome)>;
// True only when the user chose to replace the file.
using ReplaceDone = std::function<void(bool)>;

class FileDialogFacility {
 public:
  virtual ~FileDialogFacility() = default;
  // Shows the dialog of `kind`, parented and modal to the window `window` (a label); callable from any thread.
  // Calls `done` exactly once, from any thread, or drops it without calling when no dialog can be shown. A window
  // that is gone, or closes while its dialog is open, answers Cancelled.
  virtual void show(DialogKind kind, FileDialogRequest request, std::string window, DialogDone done) = 0;
  // Asks, modal to `window`, whether the existing file at `path` may be replaced: the question for a name the save
  // dialog did not ask about because the picker changed it afterwards. Same threading and ending as show; a window
  // that is gone answers false.
  virtual void ask_replace(std::string path, std::string window, ReplaceDone done) = 0;
};

}  // namespace tolv::file_access
