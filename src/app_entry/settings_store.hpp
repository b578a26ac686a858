#pragma once
// The settings store: one AppSettings record in settings.json of the application-data folder. Nothing is kept in
// memory: every load reads the file anew and every save replaces it whole. Loading never writes the file, not even
// when it is missing or unreadable, so a broken file stays until the user changes a setting.
#include <optional>
#include <string>
#include <string_view>

#include "app_entry/services.hpp"
#include "records/settings_records.hpp"
#include "support/app_error.hpp"

namespace tolv::app_entry {

inline constexpr std::string_view kSettingsFile = "settings.json";
inline constexpr std::string_view kBuiltinBodyFont = "builtin:pretendard";
inline constexpr std::string_view kBuiltinCodeFont = "builtin:ibm-plex-mono";

records::AppSettings default_settings();
// AppError::app_data_unavailable when there is no application-data folder.
AppResult<std::string> settings_path();

// The file's record, normalised; the defaults when the file's metadata cannot be read or its text is not a valid
// record. A file that exists but is not readable UTF-8 text is "file operation failed: ...". Safe on any thread: a
// save replaces the file by a rename, so a load sees the old or the new file whole.
AppResult<records::AppSettings> load_app_settings();
// Normalises, writes the pretty form and answers the record as written.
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
