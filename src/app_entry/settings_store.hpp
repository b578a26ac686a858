#pragma once
// The settings store: one AppSettings record in settings.json of the application-data folder. Nothing is kept in
// memory: every load reads the file anew and every save replaces it whole. Loading never writes the file, not even
// when it is missing or unreadable, so a broken file stays until the user changes a setting; the save that
// replaces a file which did not read as a whole record first copies it to settings.json.invalid.
#include <optional>
#include <string>
#include <string_view>

#include "command_seams/services.hpp"
#include "records/settings_records.hpp"
#include "support/app_error.hpp"

namespace tolv::app_entry {

inline constexpr std::string_view kSettingsFile = "settings.json";
inline constexpr std::string_view kInvalidSettingsFile = "settings.json.invalid";
inline constexpr std::string_view kBuiltinBodyFont = "builtin:pretendard";
inline constexpr std::string_view kBuiltinCodeFont = "builtin:ibm-plex-mono";

records::AppSettings default_settings();
// AppError::app_data_unavailable when there is no application-data folder.
AppResult<std::string> settings_path();

// The file's record, normalised; the defaults when the file's metadata cannot be read or its text is not a JSON
// object. In an object that is not a valid record, each field that reads keeps its value and only the others take
// their defaults, so one bad value costs only itself. A file that exists but is not readable UTF-8 text is "file operation failed: ...". Safe on any thread: a
// save replaces the file by a rename, so a load sees the old or the new file whole.
AppResult<records::AppSettings> load_app_settings();
// Normalises, writes the pretty form and answers the record as written. A file there that is not a whole valid
// record is first copied to settings.json.invalid (replacing an older copy); when that copy or the reading of the
// file fails, nothing is written.
AppResult<records::AppSettings> save_app_settings(records::AppSettings settings);

// Brings body_font, code_font and document_width to valid values; no other field is touched.
void normalize_settings(records::AppSettings& settings);
// The built-in id when the trimmed value is exactly it, "font:<family>" for a trimmed "font:" with a non-blank
// family (trimmed too), otherwise the built-in id.
std::string normalize_font_choice(std::string_view value, std::string_view builtin_id);

// The reading width for new document windows, none when the settings cannot be read.
std::optional<std::string> document_width_setting();
// Whether images with remote addresses may load; false when the settings cannot be read.
bool remote_images_allowed();

// Bodies of the settings commands (main thread). A successful save announces the written record to every window
// as "settings_changed"; a failed one announces nothing.
BodyResult load_settings_body(CommandCall const& call);
BodyResult save_settings_body(CommandCall const& call, records::AppSettings const& settings);
BodyResult grant_document_import_consent_body(CommandCall const& call);

}  // namespace tolv::app_entry
