#pragma once
// The installed font families for the settings window's font choosers, from fontconfig.
#include <string>
#include <vector>

#include "command_seams/services.hpp"
#include "support/app_error.hpp"

namespace tolv::app_entry {

// The names as the system reports them, in its order: trimmed, blank ones dropped, the first form of each
// case-insensitive name kept (full Unicode lower case, independent of the locale), sorted by that lower-case form
// byte by byte. A name with control characters or invalid UTF-8 is skipped.
std::vector<std::string> fold_font_families(std::vector<std::string> const& reported);

// The scalable families of the current fontconfig configuration (brought up to date first, so fonts installed
// while the program runs appear), folded as above. Blocks while fontconfig scans; never on the main thread.
// "font discovery failed: ..." when the enumeration fails.
AppResult<std::vector<std::string>> list_font_families();

// Body of list_system_fonts (a worker thread): the list as a JSON array of texts.
BodyResult list_system_fonts_body(CommandCall const& call);

}  // namespace tolv::app_entry
