#pragma once
// The per-user folders. Both are read from the environment at each call, so tests can point them elsewhere.
#include <string>

#include "support/app_error.hpp"

namespace tolv {

inline constexpr char const* kAppIdentifier = "com.quorbitlab.tolv";

// $XDG_DATA_HOME/com.quorbitlab.tolv, by default ~/.local/share/com.quorbitlab.tolv. Not created.
// AppError::app_data_unavailable when no absolute home folder can be found.
AppResult<std::string> app_data_dir();

// app_data_dir(), created with mode 0700 when missing (missing folders above it too, also 0700).
AppResult<std::string> ensure_app_data_dir();

// XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else the home folder.
// AppError::app_data_unavailable when no absolute home folder can be found.
AppResult<std::string> documents_dir();

}  // namespace tolv
