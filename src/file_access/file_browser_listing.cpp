/*
 * Reads one folder from disk and shapes it into the filtered, sorted listing that the page shows.
 * The folder is opened once, and its hidden names, entries and entry types are all read through
 * that descriptor. Each kept entry carries its path as bytes next to the display text from which
 * its id is hashed. The entries are then sorted by keys worked out beforehand, and a separate step
 * wraps them in the folder's own record. Nothing is kept between calls.
 */
#include "file_access/file_browser_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>

#include "support/extensions.hpp"
#include "support/path_keys.hpp"
#include "support/sha256.hpp"
#include "support/text.hpp"

namespace tolv::file_access {

namespace {

using records::FileBrowserEntryKind;

constexpr size_t kHiddenFileCap = 1 << 20;

// Closing the stream also closes the descriptor given to fdopendir, so that descriptor must not be
// closed again once the stream exists.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The names the folder's ".hidden" file lists, one a line (the desktop's convention in place of a hidden
// attribute). Only a regular file is read, never waited on, and only its first MiB: a line cut by the cap is
// dropped.
std::unordered_set<std::string> hidden_names(int dir_fd) {
  std::unordered_set<std::string> names;
  // Opened relative to the folder's descriptor, so the file belongs to the folder being listed
  // even if its path is renamed meanwhile. O_NONBLOCK keeps the open from hanging on a FIFO of
  // that name, which the type test then turns away.
  int fd = ::openat(dir_fd, ".hidden", O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return names;
  struct stat st {};
  std::string bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    bytes.resize(kHiddenFileCap);
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      // An interrupted read is tried again. Any other error ends the loop like the end of the
      // file, and the names read so far still count.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    // A full buffer is cut back to its last line break: "a\nb\nfo" at the cap keeps "a\nb". With
    // no break at all nothing is kept.
    if (got == kHiddenFileCap) bytes.erase(bytes.rfind('\n') == std::string::npos ? 0 : bytes.rfind('\n'));
  }
  ::close(fd);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    // Empty lines add no name, and nothing is trimmed, so a trailing space or carriage return is
    // part of the name. For "a\n\nb" the starts are 0, 2 and 3, giving "a", nothing and "b".
    if (end > start) names.emplace(bytes, start, end - start);
    start = end + 1;
  }
  return names;
}

// The entry's type without following a link: from readdir when the file system gives it, else from lstat. 0 when
// the entry is gone.
mode_t entry_type(int dir_fd, dirent const* entry) {
  switch (entry->d_type) {
    case DT_DIR: return S_IFDIR;
    case DT_REG: return S_IFREG;
    case DT_LNK: return S_IFLNK;
    case DT_FIFO: return S_IFIFO;
    case DT_SOCK: return S_IFSOCK;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    default: break;
  }
  struct stat st {};
  // Reached when readdir reports the type as unknown, as some file systems do. The 0 for a failure
  // equals neither type the listing accepts, so such an entry is skipped.
  if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return st.st_mode & S_IFMT;
}

bool is_ascii(std::string_view s) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass as
  // ASCII.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One entry's sort data, so that the lower-case key is computed once per entry instead of at each
// comparison. The index points back into the unsorted entries.
struct Keyed {
  bool folder;
  std::string key;
  size_t index;
};

}  // namespace

// The prefix keeps the two id kinds apart: one folder has an entry id as a row in its parent and a
// different directory id as a listed folder.
std::string file_browser_entry_id(std::string_view path) {
  return short_hash("file-browser-entry:" + display_path(path));
}

std::string file_browser_directory_id(std::string_view path) {
  return short_hash("file-browser-directory:" + display_path(path));
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::optional<std::string> parent_folder(std::string_view path) {
  std::string lexical = normalize_lexically(path);
  if (lexical == "/") return std::nullopt;
  size_t slash = lexical.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // "/home/a" has its last slash at 5 and gives "/home". "/home" has it at 0, where the cut below
  // would give an empty string instead of the root.
  if (slash == 0) return std::string("/");
  return lexical.substr(0, slash);
}

std::string file_browser_sort_key(std::string_view name) {
  if (is_ascii(name)) return text::ascii_lowercase(name);
  std::string valid = text::lossy_utf8(name);
  // UTF-16 never needs more units than UTF-8 has bytes, so this size always suffices, with one
  // unit to spare for the terminator.
  std::vector<UChar> utf16(valid.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8(utf16.data(), static_cast<int32_t>(utf16.size()), &len16, valid.data(),
                static_cast<int32_t>(valid.size()), &status);
  // Each failed conversion falls back to the text in its own case, so a name always has a key and
  // the listing goes on.
  if (U_FAILURE(status)) return valid;
  // A full mapping grows a code unit to at most three.
  std::vector<UChar> lower(static_cast<size_t>(len16) * 3 + 1);
  status = U_ZERO_ERROR;
  int32_t lower_len =
      u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(), len16, "", &status);
  if (U_FAILURE(status)) return valid;
  // A UTF-16 unit takes at most three UTF-8 bytes, and a surrogate pair takes four for its two
  // units. A buffer filled exactly, with no terminator, is only a warning to ICU, which U_FAILURE
  // does not count.
  std::string out(static_cast<size_t>(lower_len) * 3, '\0');
  int32_t len8 = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len8, lower.data(), lower_len, &status);
  if (U_FAILURE(status)) return valid;
  out.resize(static_cast<size_t>(len8));
  return out;
}

// States the same rule as the comparator in read_file_browser_entries, which works on prepared
// keys. Change both together or the two orders drift apart.
bool file_browser_entry_order(ListedEntry const& a, ListedEntry const& b) {
  bool a_folder = a.record.kind == FileBrowserEntryKind::Directory;
  bool b_folder = b.record.kind == FileBrowserEntryKind::Directory;
  if (a_folder != b_folder) return a_folder;
  return file_browser_sort_key(a.record.name) < file_browser_sort_key(b.record.name);
}

AppResult<std::vector<ListedEntry>> read_file_browser_entries(std::string const& folder) {
  // c_str() would end at the NUL, so "/a\0b" would open "/a", a different folder.
  if (folder.find('\0') != std::string::npos) return unexpected(AppError::io_errno(EINVAL));
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return unexpected(AppError::io_errno(errno));
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    // Saved first, because close may overwrite errno. When fdopendir fails the descriptor still
    // belongs to this function.
    int err = errno;
    ::close(fd);
    return unexpected(AppError::io_errno(err));
  }
  std::unordered_set<std::string> hidden = hidden_names(fd);
  std::vector<ListedEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared in every round because calls later in the loop may set it. An error midway discards
    // the entries gathered so far.
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return unexpected(AppError::io_errno(errno));
      break;
    }
    std::string_view raw(entry->d_name);
    if (raw == "." || raw == "..") continue;
    bool valid = text::is_valid_utf8(raw);
    if (valid && raw.front() == '.') continue;
    if (!hidden.empty() && hidden.contains(std::string(raw))) continue;
    mode_t type = entry_type(fd, entry);
    FileBrowserEntryKind kind;
    // The type decides before the name, so a folder called "notes.md" is listed as a folder.
    if (type == S_IFDIR) {
      kind = FileBrowserEntryKind::Directory;
    } else if (type == S_IFREG && is_markdown_path(raw)) {
      kind = FileBrowserEntryKind::Markdown;
    } else {
      continue;  // links, other files, FIFOs, sockets, devices, vanished entries
    }
    ListedEntry listed;
    listed.path = join_path(folder, raw);
    std::string text = display_path(listed.path);
    // Must stay the same hash input as file_browser_entry_id, and must run before the text is
    // moved into the record.
    listed.record.id = short_hash("file-browser-entry:" + text);
    listed.record.name = valid ? std::string(raw) : std::string();
    listed.record.path = std::move(text);
    listed.record.kind = kind;
    entries.push_back(std::move(listed));
  }

  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    keyed.push_back({entries[i].record.kind == FileBrowserEntryKind::Directory,
                     file_browser_sort_key(entries[i].record.name), i});
  // Folder "Zoo" with files "b.md" and "A.md" gives the keys "zoo", "b.md" and "a.md", so the
  // order is Zoo, A.md, b.md.
  std::stable_sort(keyed.begin(), keyed.end(), [](Keyed const& a, Keyed const& b) {
    if (a.folder != b.folder) return a.folder;
    return a.key < b.key;
  });
  std::vector<ListedEntry> sorted;
  sorted.reserve(entries.size());
  // Each index occurs exactly once, so no entry is read after it has been moved from.
  for (auto const& k : keyed) sorted.push_back(std::move(entries[k.index]));
  return sorted;
}

records::FileBrowserDirectory build_directory_listing(std::string const& folder,
                                                       std::vector<ListedEntry> const& entries) {
  records::FileBrowserDirectory listing;
  listing.id = file_browser_directory_id(folder);
  listing.path = display_path(folder);
  auto parts = path_components(folder);
  if (!parts.empty() && !parts.back().empty() && text::is_valid_utf8(parts.back()))
    listing.name = std::string(parts.back());
  else
    listing.name = listing.path;
  // Decided from the path's text alone; whether the parent can be read is not tested here.
  listing.parent_available = parent_folder(folder).has_value();
  listing.entries.reserve(entries.size());
  // Only the page's record is copied; the byte path stays behind in the host's entries.
  for (auto const& e : entries) listing.entries.push_back(e.record);
  return listing;
}

}  // namespace tolv::file_access
