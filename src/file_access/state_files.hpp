#pragma once
// The application's own state files in the application-data folder (settings.json, recent-documents.json, ...).
#include <optional>
#include <string>
#include <string_view>

#include "support/app_error.hpp"

namespace tolv::file_access {

// The file's place in the application-data folder; AppError::app_data_unavailable without one.
AppResult<std::string> state_file_path(std::string_view name);

// The file's text, or none when its metadata cannot be read (missing, access refused): such a file counts as
// absent. An entry that is not a regular file (a folder, a FIFO) or content that is not UTF-8 is AppError::io.
// Never blocks on a FIFO or device, even through a symbolic link.
AppResult<std::optional<std::string>> read_state_file(std::string const& path);
// The same without the UTF-8 check: the bytes as they stand, to keep a copy of a file that did not read.
AppResult<std::optional<std::string>> read_state_file_bytes(std::string const& path);

// Creates the application-data folder when missing, then replaces the file whole through a temporary file, so a
// crash or a second writer never leaves a torn file. A symbolic link is written through to its target.
AppResult<void> write_state_file(std::string_view name, std::string_view bytes);

}  // namespace tolv::file_access
