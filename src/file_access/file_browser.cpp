/*
 * Keeps a session for each window label, holding a root folder and the listings read under it, and
 * lets a window act on files only through the ids in those listings. Setting a root starts the
 * session; the other operations look an id up, check on disk that it still means the same thing,
 * and after a change list the folder again so that the session and the answer agree. The session
 * map's lock is held for lookups and stores but not while folders are read or changed, so a
 * session can vanish between two steps, and each step looks for it again. Watchers are told after
 * the lock is released.
 */
#include "file_access/file_browser.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/extensions.hpp"
#include "file_access/folder_chooser.hpp"
#include "file_access/state_files.hpp"
#include "records/record_json.hpp"
#include "support/atomic_file.hpp"
#include "support/folders.hpp"
#include "support/path_parts.hpp"
#include "support/path_keys.hpp"
#include "support/text.hpp"

namespace tolv::file_access {

namespace {

using records::FileBrowserDirectory;
using records::FileBrowserEntryKind;

constexpr std::string_view kStateFile = "file-browser.json";

// Stands for an unknown window, an unknown or ambiguous id and an entry that is no longer what was
// listed, so the caller cannot tell these apart.
AppError refusal() { return AppError::outside_document_folder(); }

AppResult<std::string> normalized_folder(std::string_view folder) {
  auto normalized = normalize_directory_path(folder);
  if (!normalized) return unexpected(AppError::io(normalized.error()));
  return std::move(*normalized);
}

// Every listed entry with this id must be one path: two names that are not UTF-8 can share a text, and so an id,
// and then the id names neither.
template <class Match>
AppResult<LocatedEntry> find_in(FileBrowserSession const& session, std::string_view id, Match&& match) {
  // All listings of the session are searched, since the caller gives an entry's id without its
  // folder.
  std::optional<LocatedEntry> found;
  for (auto const& [directory_id, listed] : session.directories) {
    for (auto const& entry : listed.entries) {
      // Entries of an unwanted kind are passed over before the comparison below, so they cannot
      // make an id ambiguous.
      if (entry.record.id != id || !match(entry.record.kind)) continue;
      // Meeting the same path twice is fine; only a different path under the same id is refused.
      if (found && found->path != entry.path) return unexpected(refusal());
      found = LocatedEntry{listed.path, entry.path, entry.record.kind};
    }
  }
  if (!found) return unexpected(refusal());
  return std::move(*found);
}

// rename(2) within one folder that never replaces what is there. A file system without the flag gets a hard link
// and an unlink for a file (link refuses an existing name too) and a plain rename for a folder, after the caller's
// check.
int rename_no_replace(int dir, std::string const& from, std::string const& to, bool folder) {
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL is how a file system says it does not know the flag. Any other error, EEXIST among
  // them, is the real result and must not lead to the fallback.
  if (errno != EINVAL) return errno;
  // Folders cannot be hard linked, so here the caller's earlier look at the target name is what
  // guards against replacing something.
  if (folder) return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
  // The new name is made before the old one is removed, so the file has a name at every moment. In
  // the other order a failed link would lose it.
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return errno;
  if (::unlinkat(dir, from.c_str(), 0) != 0) return errno;
  return 0;
}

AppError target_exists() { return AppError::io("target path already exists"); }

// A listed folder, opened again for a change inside it. It must still be itself: reached from the root without a
// link (another process may have put one in its place, or in the place of a folder above it), so every change
// made through the descriptor stays inside the folder that was listed.
struct ListedFolder {
  // Owned by this object; -1 means there is nothing to close.
  int fd = -1;
  ListedFolder() = default;
  // Leaves -1 behind, so the descriptor is closed once, by the object it moved to.
  ListedFolder(ListedFolder&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  ListedFolder& operator=(ListedFolder&&) = delete;
  ~ListedFolder() {
    if (fd >= 0) ::close(fd);
  }
};

AppResult<ListedFolder> open_listed_folder(std::string const& folder) {
  ListedFolder out;
  out.fd = open_folder_without_links(folder);
  if (out.fd >= 0) return out;
  // These errors are treated as the folder no longer being the one that was listed; all others are
  // reported as plain I/O errors.
  if (errno == ELOOP || errno == ENOTDIR || errno == EINVAL) return unexpected(refusal());
  return unexpected(AppError::io_errno(errno));
}

// The listed entry's name, when the folder still holds that entry as the kind it was listed as (never a link).
AppResult<std::string> listed_name(ListedFolder const& folder, LocatedEntry const& entry) {
  // The name is used relative to the folder's descriptor, so "." and ".." would reach the folder
  // itself or the one above it.
  auto name = tolv::file_name(entry.path);
  if (!name || *name == "." || *name == "..") return unexpected(refusal());
  std::string owned(*name);
  struct stat st {};
  // Without AT_SYMLINK_NOFOLLOW a link to a file would pass as that file. Looked at itself, a link
  // is neither a folder nor a regular file, and the kind test below refuses it.
  if (::fstatat(folder.fd, owned.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return unexpected(AppError::io_errno(errno));
  bool folder_kind = entry.kind == FileBrowserEntryKind::Directory;
  // Every kind other than Directory has to be a regular file.
  if (folder_kind ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return unexpected(refusal());
  return owned;
}

}  // namespace

// The root is stored as display text, so restoring has to normalize it again before use.
std::string file_browser_state_text(std::string_view root) {
  return records::serialize_persisted_file_browser_pretty({display_path(root)});
}

// Missing functions are replaced here, by documents_dir and by a sink that does nothing, so later
// code can call both without a null test.
FileBrowser::FileBrowser(Options options)
    : documents_folder_(options.documents_folder ? std::move(options.documents_folder)
                                                 : std::function<AppResult<std::string>()>(documents_dir)),
      watchers_(options.on_change ? std::move(options.on_change) : ChangeSink([](auto const&, auto const&) {})) {}

std::shared_ptr<FileBrowser> new_file_browser_state(ChangeSink on_change) {
  return std::make_shared<FileBrowser>(FileBrowser::Options{std::move(on_change), nullptr});
}

// Tries the open document's folder, then the remembered folder, then the documents folder. A
// candidate that cannot be normalized gives way to the next one, but once one is handed to
// set_file_browser_root its result is final, even a failure.
AppResult<FileBrowserDirectory> FileBrowser::restore_file_browser_root(std::string_view label,
                                                                       std::optional<std::string> const& document) {
  if (document) {
    if (auto parent = parent_folder(*document)) {
      if (auto folder = normalize_directory_path(*parent)) return set_file_browser_root(label, *folder);
    }
  }
  auto state_path = state_file_path(kStateFile);
  if (!state_path) return unexpected(state_path.error());
  auto stored = read_state_file(*state_path);
  // A state file that cannot be read ends the restore with its error, while one that is absent or
  // does not parse moves on to the documents folder.
  if (!stored) return unexpected(stored.error());
  if (*stored) {
    auto persisted = records::parse_persisted_file_browser(**stored);
    if (persisted && persisted->last_folder) {
      auto folder = normalize_directory_path(*persisted->last_folder);
      if (folder) return set_file_browser_root(label, *folder);
      // A remembered name that is now a file is taken, and its listing fails: the user sees why.
      if (folder.error() == std::errc::not_a_directory) {
        // normalize_path is used because normalize_directory_path has just refused this name for
        // not being a folder.
        if (auto file = normalize_path(*persisted->last_folder)) return set_file_browser_root(label, *file);
      }
    }
  }
  auto documents = documents_folder_();
  // Whatever error the documents function gave, the caller sees only that the application data is
  // unavailable.
  if (!documents) return unexpected(AppError::app_data_unavailable());
  auto folder = normalized_folder(*documents);
  if (!folder) return unexpected(folder.error());
  return set_file_browser_root(label, *folder);
}

// The folder is read and the state file written before the session is touched, so a failure in
// either leaves the window with its former root and listings.
AppResult<FileBrowserDirectory> FileBrowser::set_file_browser_root(std::string_view label, std::string_view folder) {
  auto root = normalized_folder(folder);
  if (!root) return unexpected(root.error());
  auto entries = read_file_browser_entries(*root);
  if (!entries) return unexpected(entries.error());
  FileBrowserDirectory listing = build_directory_listing(*root, *entries);
  if (auto written = write_state_file(kStateFile, file_browser_state_text(*root)); !written)
    return unexpected(written.error());
  {
    auto sessions = sessions_.lock();
    // A fresh session replaces the whole old one, so ids that were known only from the former
    // root's listings are refused from now on.
    FileBrowserSession session;
    session.root = *root;
    // The entries are moved only now, because build_directory_listing above still needed them.
    session.directories.emplace(listing.id, ListedDirectory{*root, std::move(*entries)});
    (*sessions)[std::string(label)] = std::move(session);
  }
  watchers_.watch_file_browser_root(std::string(label), *root);
  return listing;
}

// The kind is part of the lookup: the id of a folder asked for as Markdown is refused like an
// unknown one.
AppResult<std::string> FileBrowser::find_file_browser_entry(std::string_view label, std::string_view entry_id,
                                                            FileBrowserEntryKind kind) {
  auto sessions = sessions_.lock();
  auto it = sessions->find(std::string(label));
  if (it == sessions->end()) return unexpected(refusal());
  auto found = find_in(it->second, entry_id, [kind](FileBrowserEntryKind k) { return k == kind; });
  if (!found) return unexpected(found.error());
  // `found` is a copy made under the lock, so moving its path out leaves the session's entry
  // whole.
  return std::move(found->path);
}

AppResult<LocatedEntry> FileBrowser::locate_file_browser_entry(std::string_view label, std::string_view entry_id) {
  auto sessions = sessions_.lock();
  auto it = sessions->find(std::string(label));
  if (it == sessions->end()) return unexpected(refusal());
  return find_in(it->second, entry_id, [](FileBrowserEntryKind) { return true; });
}

AppResult<FileBrowserDirectory> FileBrowser::open_file_browser_directory(std::string_view label,
                                                                         std::string_view entry_id) {
  auto path = find_file_browser_entry(label, entry_id, FileBrowserEntryKind::Directory);
  if (!path) return unexpected(path.error());
  auto listing = list_directory_into_session(label, *path);
  if (!listing) return unexpected(listing.error());
  // Watched only once the listing has succeeded, so a folder that could not be read gets no
  // watcher.
  watchers_.watch_listed_directory(std::string(label), *path);
  return listing;
}

AppResult<std::string> FileBrowser::file_browser_directory_path(std::string_view label,
                                                                std::string_view directory_id) {
  auto sessions = sessions_.lock();
  auto it = sessions->find(std::string(label));
  if (it == sessions->end()) return unexpected(refusal());
  // Searches the keys of the listings, not the entries in them: a subfolder that is merely shown
  // has no listing of its own until it is opened.
  auto listed = it->second.directories.find(std::string(directory_id));
  if (listed == it->second.directories.end()) return unexpected(refusal());
  // Returned as a copy, since a later listing may replace the stored one once the lock is gone.
  return listed->second.path;
}

AppResult<FileBrowserDirectory> FileBrowser::list_directory_into_session(std::string_view label,
                                                                         std::string_view folder) {
  // If "/a/b" has become a link to "/c", this gives "/c", whose components differ from those asked
  // for, and the comparison below refuses it.
  auto normalized = normalized_folder(folder);
  if (!normalized) return unexpected(normalized.error());
  // A listed folder that another process has since replaced with a link leads elsewhere: not listed.
  if (path_components(*normalized) != path_components(folder)) return unexpected(refusal());
  auto entries = read_file_browser_entries(*normalized);
  if (!entries) return unexpected(entries.error());
  FileBrowserDirectory listing = build_directory_listing(*normalized, *entries);
  auto sessions = sessions_.lock();
  auto it = sessions->find(std::string(label));
  // The window may have been released while the folder was being read. Its session is not created
  // again, so a late listing cannot bring it back.
  if (it == sessions->end()) return unexpected(refusal());
  // Replaces an earlier listing of the same folder, and with it the ids of entries that are gone.
  it->second.directories[listing.id] = ListedDirectory{*normalized, std::move(*entries)};
  return listing;
}

AppResult<FileBrowserDirectory> FileBrowser::refresh_file_browser_directory(std::string_view label,
                                                                            std::string_view directory_id) {
  auto path = file_browser_directory_path(label, directory_id);
  if (!path) return unexpected(path.error());
  return list_directory_into_session(label, *path);
}

AppResult<FileBrowserDirectory> FileBrowser::set_root_to_parent(std::string_view label) {
  std::string root;
  {
    // The root is copied out in its own scope because set_file_browser_root takes this lock
    // itself.
    auto sessions = sessions_.lock();
    auto it = sessions->find(std::string(label));
    if (it == sessions->end()) return unexpected(refusal());
    root = it->second.root;
  }
  auto parent = parent_folder(root);
  // At "/" there is no folder above, whether that shows as no parent or as the same path again.
  if (!parent || path_components(*parent) == path_components(root)) return unexpected(refusal());
  return set_file_browser_root(label, *parent);
}

AppResult<std::string> FileBrowser::resolve_file_browser_document(std::string_view label,
                                                                  std::string_view entry_id) {
  auto listed = find_file_browser_entry(label, entry_id, FileBrowserEntryKind::Markdown);
  if (!listed) return unexpected(listed.error());
  auto normalized = normalize_path(*listed);
  if (!normalized) return unexpected(AppError::io(normalized.error()));
  // A link put in the file's place since the listing leads elsewhere.
  if (path_components(*normalized) != path_components(*listed)) return unexpected(refusal());
  // Asked of the normalized path, the one that is returned, and not left to the kind recorded in
  // the listing.
  if (!is_markdown_path(*normalized)) return unexpected(AppError::unsupported_document());
  return std::move(*normalized);
}

AppResult<CreatedMarkdown> FileBrowser::create_untitled_markdown(std::string_view label,
                                                                 std::string_view directory_id) {
  auto folder = file_browser_directory_path(label, directory_id);
  if (!folder) return unexpected(folder.error());
  auto listed = open_listed_folder(*folder);
  if (!listed) return unexpected(listed.error());
  std::optional<std::string> created;
  // Tries "Untitled.md", then "Untitled 2.md" up to "Untitled 999.md"; the first name carries no
  // number.
  for (int n = 1; n <= 999 && !created; ++n) {
    std::string name = n == 1 ? "Untitled.md" : "Untitled " + std::to_string(n) + ".md";
    // O_EXCL makes the test for the name and its creation one step: a file another process has
    // just made gives EEXIST and the next number is tried, and no existing file is opened or
    // emptied. The process's umask narrows the 0666.
    int fd = ::openat(listed->fd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ::close(fd);
      created = join_path(*folder, name);
    } else if (errno != EEXIST) {
      // Only a taken name is worth another try. An error such as a missing permission would meet
      // the next number too.
      return unexpected(AppError::io_errno(errno));
    }
  }
  if (!created) return unexpected(AppError::io("could not create a unique markdown filename"));
  // A new plain file in a canonical folder that was reached without links: its path is canonical as it stands.
  auto normalized = std::move(created);
  // Listing again is what gives the new file an id in the session, which the window needs to act
  // on it.
  auto listing = list_directory_into_session(label, *folder);
  if (!listing) return unexpected(listing.error());
  std::string text = display_path(*normalized);
  // Entries carry display text, so the new path is compared in that form. No match means the
  // listing does not show the file, for instance because it was removed in between.
  for (auto const& entry : listing->entries) {
    if (entry.path == text) return CreatedMarkdown{{std::move(*listing), entry}, std::move(*normalized)};
  }
  return unexpected(AppError::missing_document_path());
}

AppResult<RenamedEntry> FileBrowser::rename_file_browser_path(std::string_view label, std::string_view entry_id,
                                                              std::string_view new_name) {
  auto entry = locate_file_browser_entry(label, entry_id);
  if (!entry) return unexpected(entry.error());
  std::string_view trimmed = text::trim(new_name);
  // Surrounding blanks are refused, not cut off: " a.md" fails, so the name on disk is always
  // exactly the one asked for.
  if (trimmed.empty() || trimmed != new_name) return unexpected(AppError::missing_document_path());
  if (new_name == "." || new_name == "..") return unexpected(AppError::missing_document_path());
  // The backslash is refused along with the slash, although Linux allows it in a name.
  if (new_name.find_first_of("/\\") != std::string_view::npos) return unexpected(refusal());
  // Reading front() is valid because an empty name was refused above.
  if (new_name.front() == '.') return unexpected(refusal());
  // "/" is refused above, so the name is one component unless it holds a byte no name may hold.
  if (new_name.find('\0') != std::string_view::npos) return unexpected(refusal());
  bool folder = entry->kind == FileBrowserEntryKind::Directory;
  // A folder may take any name that got this far, but a file has to stay Markdown.
  if (!folder && !is_markdown_path(new_name)) return unexpected(AppError::unsupported_document());

  auto listed = open_listed_folder(entry->folder);
  if (!listed) return unexpected(listed.error());
  auto name = listed_name(*listed, *entry);
  if (!name) return unexpected(name.error());
  // Only used for the result; the rename itself works with bare names relative to the open folder.
  std::string target = join_path(entry->folder, new_name);
  std::string new_entry(new_name);
  struct stat st {};
  // Also catches a link standing at the new name, and the entry's own present name, so renaming to
  // the same name fails as taken.
  if (::fstatat(listed->fd, new_entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return unexpected(target_exists());
  if (int err = rename_no_replace(listed->fd, *name, new_entry, folder); err != 0)
    return unexpected(err == EEXIST ? target_exists() : AppError::io_errno(err));
  // The watcher was set for the old path, which no longer names this folder.
  if (folder) watchers_.unwatch_file_browser_directory(std::string(label), entry->path);
  auto listing = list_directory_into_session(label, entry->folder);
  if (!listing) return unexpected(listing.error());
  RenamedEntry renamed;
  // The result shows both paths as display text, while `new_path` below keeps the real bytes for
  // callers that go on to use the file.
  renamed.result = {std::move(*listing), display_path(entry->path), display_path(target), entry->kind};
  renamed.new_path = std::move(target);
  return renamed;
}

AppResult<records::FileBrowserDeleteResult> FileBrowser::delete_file_browser_path(std::string_view label,
                                                                                  std::string_view entry_id) {
  auto entry = locate_file_browser_entry(label, entry_id);
  if (!entry) return unexpected(entry.error());
  bool folder = entry->kind == FileBrowserEntryKind::Directory;
  // The check of the name and the removal share this descriptor, so a folder swapped in at the
  // same path meanwhile is not touched.
  auto listed = open_listed_folder(entry->folder);
  if (!listed) return unexpected(listed.error());
  auto name = listed_name(*listed, *entry);
  if (!name) return unexpected(name.error());
  // AT_REMOVEDIR removes only an empty folder; a plain unlink never removes a folder, and neither follows a link.
  if (::unlinkat(listed->fd, name->c_str(), folder ? AT_REMOVEDIR : 0) != 0)
    return unexpected(AppError::io_errno(errno));
  // Done only after the removal succeeded; a folder that was not empty keeps its watcher.
  if (folder) watchers_.unwatch_file_browser_directory(std::string(label), entry->path);
  auto listing = list_directory_into_session(label, entry->folder);
  if (!listing) return unexpected(listing.error());
  return records::FileBrowserDeleteResult{std::move(*listing), display_path(entry->path), entry->kind};
}

void FileBrowser::release_file_browser_window(std::string_view label) {
  {
    // Scoped so that the lock is released before the watchers are told. A label without a session
    // erases nothing, and the watchers are still released.
    auto sessions = sessions_.lock();
    sessions->erase(std::string(label));
  }
  watchers_.release(std::string(label));
}

bool FileBrowser::has_session(std::string_view label) {
  auto sessions = sessions_.lock();
  return sessions->contains(std::string(label));
}

void FileBrowser::set_folder_chooser(std::shared_ptr<FolderChooser> chooser) {
  // The chooser has a mutex of its own, so setting or fetching it does not wait for the sessions.
  std::lock_guard hold(chooser_mutex_);
  chooser_ = std::move(chooser);
}

std::shared_ptr<FolderChooser> FileBrowser::folder_chooser() {
  std::lock_guard hold(chooser_mutex_);
  // Hands out a shared pointer, so the caller's chooser stays alive even if another one is set
  // meanwhile.
  return chooser_;
}

}  // namespace tolv::file_access
