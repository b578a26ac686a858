#pragma once
// Reading files that may be documents or images. Only regular files are read, and opening never blocks (a FIFO
// named like a document is refused, not waited on).
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/app_error.hpp"

namespace tolv {

struct FileContents {
  std::string bytes;
  // Taken from the open descriptor before the first byte is read, so a change during the read shows as a newer
  // modification time later.
  struct stat metadata {};
};

// All bytes of a regular file; AppError::Io for anything else or any failure.
AppResult<FileContents> read_regular_file(std::string const& path);

// stat(2), following links.
AppResult<struct stat> file_metadata(std::string const& path);

// No write bit at all, or the effective user may not write it. The mode test keeps this true for root.
bool is_read_only(std::string const& path, struct stat const& metadata);

// True when `now` is the same regular file as `before` (device and inode) with the same size and modification
// time to the nanosecond: nothing has written to it in between.
bool is_same_unchanged_file(struct stat const& before, struct stat const& now);

// Milliseconds since the epoch, the sub-millisecond rest dropped; none before the epoch.
std::optional<int64_t> modified_ms(struct stat const& metadata);

}  // namespace tolv
