#pragma once
// File writes that never leave a half-written target behind.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <system_error>

#include "support/app_error.hpp"

namespace tolv {

// Which folder an entry is in, as the system knows it: it stays the same while the folder is renamed, and differs
// for another folder (or a mount) put in its place.
struct FolderIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(FolderIdentity const&) const = default;
};

// The identity of the folder at `path` (links followed), or nothing when there is no folder there.
std::optional<FolderIdentity> folder_identity(std::string const& path);

// A target that passed an approval check: its path key (resolve_path) and, when the approval recorded one, the
// identity its folder had then.
struct CheckedTarget {
  std::string key;
  std::optional<FolderIdentity> folder;
};

// The folder at `path`, an absolute path without "..", opened by walking from the root one name at a time
// without following any symbolic link (O_PATH | O_DIRECTORY | O_NOFOLLOW), so that what is opened is the folder
// that the path names and not where a link swapped in leads. -1 with errno set on failure (ELOOP or ENOTDIR for a
// link). The descriptor serves the *at calls and fstat only.
int open_folder_without_links(std::string const& path);

struct AtomicWriteOptions {
  // When set, the file gets exactly this mode whether it is new or replaced (session files: 0600). Otherwise a new
  // file gets 0666 less the umask and a replaced one keeps its mode.
  std::optional<mode_t> mode;
  // Test hooks: after the data is written, while the temporary file is still open and has not got its final
  // mode; and after it is flushed, closed and has its mode, just before the rename.
  std::function<void(std::string const& temp_path)> after_write;
  std::function<void(std::string const& temp_path)> before_rename;
  // When set, receives the metadata of the file as written and flushed (fstat before the rename), so that a caller
  // can tell whether the file it finds at the target afterwards is still that one, unchanged.
  struct stat* written = nullptr;
  // When set, the write lands exactly at `checked->key` and follows nothing: its folder is opened without links
  // (open_folder_without_links) and must be the recorded folder when there is one, else the write fails with
  // AppError::outside_document_folder(); every step then happens in that folder, and what is at the name is
  // checked again just before the rename (a link or FIFO put there meanwhile is never replaced).
  CheckedTarget const* checked = nullptr;
};

// Replaces `target` with `bytes`: a temporary ".<name>.<6 random>.tmp" beside it (the name cut short when the whole
// would be too long for the file system), created exclusively and readable by the owner only, written, fsynced,
// given its final mode, renamed over the target, then the folder fsynced. A symbolic link is written through to
// the file it names, so the link stays. Only a regular file (or nothing) may be replaced. On failure the target is
// untouched and the temporary file is gone. Errors are AppError::io with the system's text; write failures end
// with " at path " and `target` as given.
AppResult<void> write_file_atomic(std::string const& target, std::string_view bytes,
                                  AtomicWriteOptions const& options = {});

// Creates `path` with `bytes`, failing with EEXIST when anything is there already (never opening it), with mode
// 0666 less the umask. A failed write removes the new file.
Expected<void, std::error_code> create_file_exclusive(std::string const& path, std::string_view bytes);

// Renames without replacing: an existing `to` fails with AppError::io("target path already exists").
AppResult<void> rename_no_replace(std::string const& from, std::string const& to);

// Six letters and digits from the system's random source, for the names of temporary files.
std::string random_name_part();

// Flushes a folder's entries (after a rename into it); a folder that cannot be opened is left alone.
void sync_folder(std::string const& folder);

}  // namespace tolv
