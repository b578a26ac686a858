#pragma once
// The file browser of each document window: its root folder, the folders listed under it with their entries as
// last listed, and the window's change watcher. The page sends ids, never paths (but for the active document that
// starts a root), and an id means something only inside the calling window's own listings: anything else is
// AppError::outside_document_folder(). The root chosen last is remembered in file-browser.json.
//
// Two locks, never held together: the sessions (map lookups and updates only; the file system is touched before
// it is taken) and the watchers (file_browser_watch.hpp). A holder that fails inside either ends the process with
// its message on the next use. Safe from any thread: the folder picker sets roots from a worker.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "command_seams/services.hpp"
#include "file_access/file_browser_listing.hpp"
#include "file_access/file_browser_watch.hpp"
#include "records/file_access_records.hpp"
#include "support/app_error.hpp"
#include "support/poison_lock.hpp"

namespace tolv::file_access {

class FolderChooser;

struct ListedDirectory {
  std::string path;  // normalised
  std::vector<ListedEntry> entries;
};

struct FileBrowserSession {
  std::string root;                                            // normalised
  std::unordered_map<std::string, ListedDirectory> directories;  // directory id -> listing, the root's included
};

// Where an entry was listed and what it is.
struct LocatedEntry {
  std::string folder;  // the listed folder
  std::string path;
  records::FileBrowserEntryKind kind = records::FileBrowserEntryKind::Markdown;
};

// The results with the bytes of the path that the command approves for opening.
struct CreatedMarkdown {
  records::FileBrowserCreateResult result;
  std::string path;
};
struct RenamedEntry {
  records::FileBrowserRenameResult result;
  std::string new_path;
};

class FileBrowser final : public app_entry::FileBrowserState {
 public:
  struct Options {
    ChangeSink on_change;  // where the watchers' events go (none: nowhere)
    // The user's Documents folder, the last fallback of a first root.
    std::function<AppResult<std::string>()> documents_folder;
  };
  explicit FileBrowser(Options options);

  // The window's first root: the document's folder, else the remembered folder, else Documents.
  AppResult<records::FileBrowserDirectory> restore_file_browser_root(std::string_view label,
                                                                     std::optional<std::string> const& document);
  // Lists the folder, remembers it in file-browser.json, replaces the window's session, then watches it.
  AppResult<records::FileBrowserDirectory> set_file_browser_root(std::string_view label, std::string_view folder);
  // A folder entry of the window's listings, listed into its session and watched.
  AppResult<records::FileBrowserDirectory> open_file_browser_directory(std::string_view label,
                                                                       std::string_view entry_id);
  AppResult<std::string> file_browser_directory_path(std::string_view label, std::string_view directory_id);
  AppResult<records::FileBrowserDirectory> list_directory_into_session(std::string_view label,
                                                                       std::string_view folder);
  AppResult<records::FileBrowserDirectory> refresh_file_browser_directory(std::string_view label,
                                                                          std::string_view directory_id);
  AppResult<records::FileBrowserDirectory> set_root_to_parent(std::string_view label);
  // The Markdown entry's normalised path, which must still be the listed file.
  AppResult<std::string> resolve_file_browser_document(std::string_view label, std::string_view entry_id);
  // Create, rename and delete act inside the listed folder through a descriptor opened from the root without
  // following a link, and only on an entry that is still the kind it was listed as: a folder (or one above it)
  // that another process has replaced with a link since the listing, or a link in the entry's place, is
  // AppError::outside_document_folder(), nothing changed. Listing a folder into the session refuses the same way.
  // "Untitled.md", else "Untitled 2.md" ... "Untitled 999.md", the lowest free name, never overwriting.
  AppResult<CreatedMarkdown> create_untitled_markdown(std::string_view label, std::string_view directory_id);
  // Within the entry's own folder; never replaces an existing entry.
  AppResult<RenamedEntry> rename_file_browser_path(std::string_view label, std::string_view entry_id,
                                                   std::string_view new_name);
  // A file, or an empty folder; nothing recursive, no trash.
  AppResult<records::FileBrowserDeleteResult> delete_file_browser_path(std::string_view label,
                                                                       std::string_view entry_id);
  void release_file_browser_window(std::string_view label) override;

  AppResult<std::string> find_file_browser_entry(std::string_view label, std::string_view entry_id,
                                                 records::FileBrowserEntryKind kind);
  AppResult<LocatedEntry> locate_file_browser_entry(std::string_view label, std::string_view entry_id);

  bool has_session(std::string_view label);
  FileBrowserWatchers& watchers() { return watchers_; }

  // The folder dialog, once the shell has one (none: pick_file_browser_folder is not available).
  void set_folder_chooser(std::shared_ptr<FolderChooser> chooser);
  std::shared_ptr<FolderChooser> folder_chooser();

 private:
  std::function<AppResult<std::string>()> documents_folder_;
  PoisonLock<std::unordered_map<std::string, FileBrowserSession>> sessions_{"file browser sessions mutex poisoned",
                                                                            PoisonPolicy::EndProcess};
  FileBrowserWatchers watchers_;
  std::mutex chooser_mutex_;
  std::shared_ptr<FolderChooser> chooser_;
};

// The file-browser part of a run's state.
std::shared_ptr<FileBrowser> new_file_browser_state(ChangeSink on_change);

// Exactly {LF two spaces "last_folder": <text> LF}, no final line break.
std::string file_browser_state_text(std::string_view root);

}  // namespace tolv::file_access
