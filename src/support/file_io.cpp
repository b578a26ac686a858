/*
 * Reads regular files whole and answers questions about file metadata. read_regular_file opens
 * first and judges the descriptor with fstat, so the type check, the metadata and the bytes all
 * concern the same file even if the path is replaced meanwhile. The other functions take a path,
 * stat results the caller holds, or both.
 */
#include "support/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace tolv {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

AppResult<FileContents> read_regular_file(std::string const& path) {
  // open() would stop at the NUL and so open a different, shorter path.
  if (path.find('\0') != std::string::npos) return unexpected(AppError::io_errno(EINVAL));
  Fd file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file.fd < 0) return unexpected(AppError::io_errno(errno));
  FileContents out;
  if (::fstat(file.fd, &out.metadata) != 0) return unexpected(AppError::io_errno(errno));
  if (S_ISDIR(out.metadata.st_mode)) return unexpected(AppError::io_errno(EISDIR));
  if (!S_ISREG(out.metadata.st_mode)) return unexpected(AppError::io("not a regular file"));
  try {
    size_t filled = 0;
    // With a size of 0 the buffer counts as full at once, so any bytes that do come arrive through
    // spill.
    out.bytes.resize(out.metadata.st_size > 0 ? static_cast<size_t>(out.metadata.st_size) : 0);
    char spill[1 << 16];
    for (;;) {
      // Read into the buffer sized from fstat; once it is full, a small read finds the end or a grown file.
      bool full = filled == out.bytes.size();
      char* into = full ? spill : out.bytes.data() + filled;
      size_t room = full ? sizeof spill : out.bytes.size() - filled;
      ssize_t n = ::read(file.fd, into, room);
      if (n < 0) {
        if (errno == EINTR) continue;
        return unexpected(AppError::io_errno(errno));
      }
      if (n == 0) break;
      if (full) {
        out.bytes.append(spill, static_cast<size_t>(n));
        filled = out.bytes.size();
      } else {
        filled += static_cast<size_t>(n);
      }
    }
    // The file may have shrunk since fstat; this drops the zero bytes that the first resize() left
    // behind the last byte read.
    out.bytes.resize(filled);
  } catch (std::bad_alloc const&) {
    return unexpected(AppError::io_errno(ENOMEM));
  } catch (std::length_error const&) {
    return unexpected(AppError::io_errno(ENOMEM));
  }
  return out;
}

AppResult<struct stat> file_metadata(std::string const& path) {
  if (path.find('\0') != std::string::npos) return unexpected(AppError::io_errno(EINVAL));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return unexpected(AppError::io_errno(errno));
  return st;
}

bool is_read_only(std::string const& path, struct stat const& metadata) {
  if ((metadata.st_mode & 0222) == 0) return true;
  // AT_EACCESS asks for the effective user, not the real one. Other errors, such as a missing
  // file, answer false.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    return errno == EACCES || errno == EPERM || errno == EROFS;
  return false;
}

bool is_same_unchanged_file(struct stat const& before, struct stat const& now) {
  return S_ISREG(now.st_mode) && now.st_dev == before.st_dev && now.st_ino == before.st_ino &&
         now.st_size == before.st_size && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

// For example, 12 s and 345678901 ns give 12345.
std::optional<int64_t> modified_ms(struct stat const& metadata) {
  if (metadata.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<int64_t>(metadata.st_mtim.tv_sec) * 1000 + metadata.st_mtim.tv_nsec / 1000000;
}

}  // namespace tolv
