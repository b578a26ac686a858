/*
 * Loads, repairs and saves the settings file and tells the windows about each successful save.
 * Loading and saving both pass through normalize_settings, so callers get only font and width
 * values the program knows how to read. A file that cannot be parsed still yields the fields that
 * can be recovered, and its bytes are copied aside before a save replaces it. The answer about
 * remote images is cached by the file's identity.
 */
#include "app_entry/settings_store.hpp"

#include <sys/stat.h>

#include <mutex>

#include "command_seams/shell_interfaces.hpp"
#include "file_access/state_files.hpp"
#include "records/record_json.hpp"
#include "support/text.hpp"

namespace tolv::app_entry {

namespace {

constexpr std::string_view kFontPrefix = "font:";

BodyResult saved_and_announced(CommandCall const& call, records::AppSettings settings) {
  // The record that comes back is the normalized one, so the page and the other windows see what
  // was written and not what was sent.
  auto written = save_app_settings(std::move(settings));
  if (!written) return body_error(written.error());
  std::string json = records::app_settings_to_json(*written);
  call.events.emit_all("settings_changed", json);
  return json;
}

// The record of a text that is not a whole valid record: what its fields still say.
records::AppSettings salvaged_settings(std::string_view text) {
  // Text that is not JSON at all gives the defaults. JSON that does not form a valid record is
  // read field by field.
  auto tree = records::parse_json_text(text);
  if (!tree) return default_settings();
  return records::read_fields_leniently<records::AppSettings>(*tree).value_or(default_settings());
}

// The user's own file is kept whole beside the new one before anything of it is dropped.
AppResult<void> keep_unreadable_settings(std::string const& path) {
  auto bytes = file_access::read_state_file_bytes(path);
  if (!bytes) return unexpected(bytes.error());
  // No file yet means nothing to keep. A file that parses needs no copy either, so an earlier copy
  // is not overwritten by a good file.
  if (!*bytes) return {};
  if (text::is_valid_utf8(**bytes) && records::parse_app_settings(**bytes)) return {};
  return file_access::write_state_file(kInvalidSettingsFile, **bytes);
}

}  // namespace

records::AppSettings default_settings() { return records::AppSettings{}; }

AppResult<std::string> settings_path() { return file_access::state_file_path(kSettingsFile); }

AppResult<records::AppSettings> load_app_settings() {
  auto path = settings_path();
  if (!path) return unexpected(path.error());
  auto text = file_access::read_state_file(*path);
  if (!text) return unexpected(text.error());
  records::AppSettings settings = default_settings();
  if (*text) {
    auto parsed = records::parse_app_settings(**text);
    settings = parsed ? std::move(*parsed) : salvaged_settings(**text);
  }
  normalize_settings(settings);
  return settings;
}

// The order matters: the old file is examined and, if need be, copied before the write replaces
// it. If the copy fails the save stops, and the old file stays as it was.
AppResult<records::AppSettings> save_app_settings(records::AppSettings settings) {
  normalize_settings(settings);
  auto path = settings_path();
  if (!path) return unexpected(path.error());
  if (auto kept = keep_unreadable_settings(*path); !kept) return unexpected(kept.error());
  auto written = file_access::write_state_file(kSettingsFile, records::serialize_app_settings_pretty(settings));
  if (!written) return unexpected(written.error());
  return settings;
}

// With the prefix "font:", " font:  Fira Code " becomes "font:Fira Code", while "font: " has no
// family left and falls back to the built-in id, as does a text without the prefix.
std::string normalize_font_choice(std::string_view value, std::string_view builtin_id) {
  std::string_view trimmed = text::trim(value);
  if (trimmed == builtin_id) return std::string(trimmed);
  if (trimmed.starts_with(kFontPrefix)) {
    std::string_view family = text::trim(trimmed.substr(kFontPrefix.size()));
    if (!family.empty()) return std::string(kFontPrefix) + std::string(family);
  }
  return std::string(builtin_id);
}

void normalize_settings(records::AppSettings& settings) {
  settings.body_font = normalize_font_choice(settings.body_font, kBuiltinBodyFont);
  settings.code_font = normalize_font_choice(settings.code_font, kBuiltinCodeFont);
  std::string_view width = text::trim(settings.document_width);
  // The comparison is exact after trimming: " wide " gives "wide", but "Wide" gives "normal".
  settings.document_width = width == "wide" || width == "narrow" ? std::string(width) : "normal";
}

std::optional<std::string> document_width_setting() {
  auto settings = load_app_settings();
  // Empty only when loading fails; a missing file still gives the default width.
  if (!settings) return std::nullopt;
  return std::move(settings->document_width);
}

bool remote_images_allowed() {
  // Asked for by every answer of the app scheme (each script, style sheet and font of a page): the file is read
  // again only when its identity changed. A save replaces it by a rename, so a new file is a new inode.
  struct Seen {
    dev_t dev;
    ino_t ino;
    off_t size;
    timespec mtime;
    timespec ctime;
    bool allowed;
  };
  static std::mutex lock;
  static std::optional<Seen> seen;
  auto path = settings_path();
  if (!path) return false;
  // Taken before the file is read. If a save slips in between, the new content is cached under the
  // old identity, and the next call sees a difference and reads again.
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return false;
  auto same = [&](Seen const& s) {
    return s.dev == st.st_dev && s.ino == st.st_ino && s.size == st.st_size && s.mtime.tv_sec == st.st_mtim.tv_sec &&
           s.mtime.tv_nsec == st.st_mtim.tv_nsec && s.ctime.tv_sec == st.st_ctim.tv_sec &&
           s.ctime.tv_nsec == st.st_ctim.tv_nsec;
  };
  // Held during the load as well, so threads that arrive together after a change wait for one read
  // and do not each make their own.
  std::lock_guard guard(lock);
  if (seen && same(*seen)) return seen->allowed;
  auto settings = load_app_settings();
  // A failed load counts as not allowed, and that answer is cached too until the file changes.
  bool allowed = settings && settings->allow_remote_images;
  seen = Seen{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, allowed};
  return allowed;
}

BodyResult load_settings_body(CommandCall const&) { return json_answer(load_app_settings()); }

BodyResult save_settings_body(CommandCall const& call, records::AppSettings const& settings) {
  return saved_and_announced(call, settings);
}

BodyResult grant_document_import_consent_body(CommandCall const& call) {
  // The whole record is loaded, changed in one field and saved, so the other settings survive. If
  // the load fails nothing is written and the consent is not recorded.
  auto settings = load_app_settings();
  if (!settings) return body_error(settings.error());
  settings->document_import_consent_granted = true;
  return saved_and_announced(call, std::move(*settings));
}

}  // namespace tolv::app_entry
