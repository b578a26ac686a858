/*
 * Joins state file names to the application-data folder and reads or writes those files whole;
 * readers take the full path from state_file_path, the writer a bare name.
 */
#include "file_access/state_files.hpp"

#include "support/file_io.hpp"
#include "support/atomic_file.hpp"
#include "support/folders.hpp"
#include "support/text.hpp"

namespace tolv::file_access {

AppResult<std::string> state_file_path(std::string_view name) {
  auto folder = app_data_dir();
  if (!folder) return unexpected(folder.error());
  return *folder + "/" + std::string(name);
}

AppResult<std::optional<std::string>> read_state_file_bytes(std::string const& path) {
  // Absence is settled before the read, so a failure below reaches the caller as an error, not as
  // none.
  if (!file_metadata(path)) return std::optional<std::string>();
  auto contents = read_regular_file(path);
  if (!contents) return unexpected(contents.error());
  return std::optional<std::string>(std::move(contents->bytes));
}

AppResult<std::optional<std::string>> read_state_file(std::string const& path) {
  auto bytes = read_state_file_bytes(path);
  // Passes on a failed read or an absent file; past here both dereferences are valid.
  if (!bytes || !*bytes) return bytes;
  if (!text::is_valid_utf8(**bytes)) return unexpected(AppError::io("stream did not contain valid UTF-8"));
  return bytes;
}

AppResult<void> write_state_file(std::string_view name, std::string_view bytes) {
  auto folder = ensure_app_data_dir();
  if (!folder) return unexpected(folder.error());
  // Same join as in state_file_path, so readers find what was written.
  return write_file_atomic(*folder + "/" + std::string(name), bytes);
}

}  // namespace tolv::file_access
