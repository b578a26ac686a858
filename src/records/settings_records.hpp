#pragma once
// The user's preferences: the answer of the settings commands, the payload of "settings_changed" and the whole
// content of settings.json. Its JSON forms are described in records/record_descriptors.hpp.
#include <cstdint>
#include <string>

namespace tolv::records {

// A default-constructed record is the default settings. Reading starts from it, so the two fields that may be
// absent (document_import_consent_granted, ai_enabled) take these values.
struct AppSettings {
  std::string language = "system";
  std::string theme = "light";
  std::string body_font = "builtin:pretendard";
  std::string code_font = "builtin:ibm-plex-mono";
  uint8_t font_size = 16;
  std::string line_height = "normal";
  std::string document_width = "normal";
  std::string print_paper = "A4";
  std::string print_orientation = "portrait";
  std::string print_margin = "normal";
  bool updates_auto_check = true;
  std::string update_channel = "stable";
  bool allow_remote_images = false;
  bool document_import_consent_granted = false;
  bool ai_enabled = true;

  bool operator==(AppSettings const&) const = default;
};

}  // namespace tolv::records
