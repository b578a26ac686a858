#include "support/atomic_file.hpp"

#include <cerrno>
#include <climits>
#include <optional>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/text.hpp"

namespace tolv {
namespace {

std::error_code errno_code(int err) { return std::error_code(err, std::generic_category()); }

bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::string at_path(int err, std::string const& path) {
  return system_error_text(err) + " at path " + text::lossy_utf8(path);
}

std::string parent_of(std::string const& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(std::string const& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows a chain of symbolic links by hand, so that a link to a file not made yet still names where to write.
Expected<std::string, int> follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return unexpected(errno);
    target.resize(static_cast<size_t>(n));
    if (target.empty()) return unexpected(ENOENT);
    path = target.front() == '/' ? target : parent_of(path) + "/" + target;
  }
  return unexpected(ELOOP);
}

bool write_all(int fd, std::string_view bytes, int& err) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

constexpr int kTempAttempts = 100;
constexpr size_t kTempExtra = 12;  // the leading ".", then ".<6 random>.tmp"

// The document's name in its temporary file's name, cut (at a character boundary) when the whole would be longer
// than the folder's file system allows, so long names can still be saved.
std::string temp_stem(std::string name, std::string const& folder) {
  long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  size_t max_name = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
  size_t room = max_name > kTempExtra ? max_name - kTempExtra : 1;
  if (name.size() <= room) return name;
  size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

}  // namespace

std::string random_name_part() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char raw[6];
  size_t got = 0;
  while (got < sizeof raw) {
    ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<size_t>(n);
  }
  std::string out;
  for (unsigned char byte : raw) out += kAlphabet[byte % 62];  // a slight bias does not matter for a name
  return out;
}

void sync_folder(std::string const& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}


std::optional<FolderIdentity> folder_identity(std::string const& path) {
  struct stat st {};
  if (holds_nul(path) || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderIdentity{st.st_dev, st.st_ino};
}

int open_folder_without_links(std::string const& path) {
  if (holds_nul(path) || path.empty() || path.front() != '/') {
    errno = EINVAL;
    return -1;
  }
  // O_PATH: walking needs only search rights, as a plain path lookup does.
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  size_t pos = 1;
  while (fd >= 0 && pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      ::close(fd);
      errno = EINVAL;
      return -1;
    }
    int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    ::close(fd);
    errno = err;
    fd = next;
  }
  return fd;
}

AppResult<void> write_file_atomic(std::string const& requested, std::string_view bytes,
                                  AtomicWriteOptions const& options) {
  if (holds_nul(requested) || requested.empty()) return unexpected(AppError::io_errno(requested.empty() ? ENOENT : EINVAL));
  std::string target;
  if (options.checked) {
    target = options.checked->key;
  } else {
    auto followed = follow_links(requested);
    if (!followed) return unexpected(AppError::io_errno(followed.error()));
    target = *followed;
  }

  std::string const file_name = name_of(target);
  if (file_name.empty()) return unexpected(AppError::io_errno(EISDIR));
  std::string name = file_name;
  std::string const folder = parent_of(target);
  if (!text::is_valid_utf8(name) || name == "." || name == "..") name = "document";

  // A checked target: every step below is relative to its one folder, opened first, so a folder swapped for a link
  // meanwhile changes nothing. Otherwise the paths as they stand (one descriptor at a time).
  int dir = AT_FDCWD;
  if (options.checked) {
    dir = open_folder_without_links(folder);
    if (dir < 0 && (errno == ELOOP || errno == ENOTDIR || errno == EINVAL))
      return unexpected(AppError::outside_document_folder());
    if (dir < 0) return unexpected(AppError::io(at_path(errno, requested)));  // a missing folder, ...
  }
  struct DirCloser {
    int fd;
    ~DirCloser() {
      if (fd >= 0) ::close(fd);
    }
  } closer{dir};
  std::string const target_at = options.checked ? file_name : target;
  if (options.checked && options.checked->folder) {
    struct stat here {};
    if (::fstat(dir, &here) != 0 || FolderIdentity{here.st_dev, here.st_ino} != *options.checked->folder)
      return unexpected(AppError::outside_document_folder());
  }

  struct stat existing {};
  bool replacing = false;
  // A link at the name now (the chain was followed above) was put there since: it is refused as no regular file.
  if (::fstatat(dir, target_at.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) return unexpected(AppError::io_errno(EISDIR));
    // Never replace a FIFO, socket or device with a regular file.
    if (!S_ISREG(existing.st_mode)) return unexpected(AppError::io("target path is not a regular file"));
    replacing = true;
  } else if (errno != ENOENT) {
    return unexpected(AppError::io(at_path(errno, requested)));  // a name too long, ...
  }

  // Owner-only while the data is written: the final mode, which may let others read, comes just before the
  // rename. Only a new file without a chosen mode is made with its final mode (0666 less the umask) at once.
  bool const final_mode_later = replacing || options.mode;
  std::string const stem = "." + temp_stem(name, folder);
  std::string const shown_folder = folder == "/" ? "/" : folder + "/";
  std::string temp_name, temp_at;
  int fd = -1;
  for (int attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
    temp_name = stem + "." + random_name_part() + ".tmp";
    temp_at = options.checked ? temp_name : shown_folder + temp_name;
    fd = ::openat(dir, temp_at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  final_mode_later ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return unexpected(AppError::io(at_path(errno, requested)));
  }
  if (fd < 0) return unexpected(AppError::io("too many temporary files exist at path " + text::lossy_utf8(folder)));
  std::string const temp = shown_folder + temp_name;

  auto fail = [&](std::string detail) {
    if (fd >= 0) ::close(fd);
    ::unlinkat(dir, temp_at.c_str(), 0);
    return unexpected(AppError::io(std::move(detail)));
  };

  int err = 0;
  if (!write_all(fd, bytes, err)) return fail(at_path(err, requested));
  if (options.after_write) options.after_write(temp);
  if (::fsync(fd) != 0) return fail(at_path(errno, requested));
  if (replacing && !options.mode && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
    // Only root may, and only then does it matter; before the mode, since a change of owner clears set-id bits.
    (void)::fchown(fd, existing.st_uid, existing.st_gid);
  }
  if (final_mode_later) {
    mode_t mode = options.mode ? *options.mode : existing.st_mode & 07777;
    if (::fchmod(fd, mode) != 0) return fail(at_path(errno, requested));
  }
  if (options.written && ::fstat(fd, options.written) != 0) return fail(at_path(errno, requested));
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(at_path(errno, requested));

  if (options.before_rename) options.before_rename(temp);

  if (options.checked) {
    // Whatever came to the name since the check above must still be a regular file (or nothing) to be replaced.
    struct stat now {};
    if (::fstatat(dir, target_at.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(now.st_mode))
      return fail(S_ISDIR(now.st_mode) ? system_error_text(EISDIR) : std::string("target path is not a regular file"));
  }
  if (::renameat(dir, temp_at.c_str(), dir, target_at.c_str()) != 0) {
    int move_err = errno;
    ::unlinkat(dir, temp_at.c_str(), 0);
    return unexpected(AppError::io(at_path(move_err, requested)));
  }
  if (!options.checked) {
    sync_folder(folder);
  } else if (int sync = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); sync >= 0) {
    (void)::fsync(sync);
    ::close(sync);
  }
  return {};
}

Expected<void, std::error_code> create_file_exclusive(std::string const& path, std::string_view bytes) {
  if (holds_nul(path)) return unexpected(errno_code(EINVAL));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return unexpected(errno_code(errno));
  int err = 0;
  bool ok = write_all(fd, bytes, err);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(path.c_str());
    return unexpected(errno_code(err));
  }
  return {};
}

AppResult<void> rename_no_replace(std::string const& from, std::string const& to) {
  if (holds_nul(from) || holds_nul(to)) return unexpected(AppError::io_errno(EINVAL));
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EEXIST) return unexpected(AppError::io("target path already exists"));
  if (err != EINVAL && err != ENOSYS) return unexpected(AppError::io_errno(err));
  // File systems without RENAME_NOREPLACE: check, then rename (a narrow race remains there).
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return unexpected(AppError::io("target path already exists"));
  if (::rename(from.c_str(), to.c_str()) != 0) return unexpected(AppError::io_errno(errno));
  return {};
}

}  // namespace tolv
