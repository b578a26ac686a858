/*
 * Works out where the program's data and the user's documents live, from environment variables
 * with the home folder as fallback. An XDG variable counts only when it is absolute; otherwise a
 * default below home_dir() is used. app_data_dir needs a home only when XDG_DATA_HOME gives no
 * base, whereas documents_dir needs one at each call, as its fallback and to expand "$HOME".
 * ensure_app_data_dir builds on app_data_dir and is the one function here that changes the disk.
 */
#include "support/folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolv {
namespace {

std::optional<std::string> absolute_env(char const* name) {
  char const* value = std::getenv(name);
  // Relative values are ignored, as the XDG rules say.
  if (!value || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// A HOME that is set but empty or relative ends the search with nullopt; the password database is
// asked only when HOME is unset.
std::optional<std::string> home_dir() {
  if (char const* home = std::getenv("HOME")) {
    if (home[0] == '/') return std::string(home);
    return std::nullopt;
  }
  // No HOME at all: the password database still knows.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
      found->pw_dir[0] != '/')
    return std::nullopt;
  // pw_dir points into buffer, so it is copied out before buffer goes.
  return std::string(found->pw_dir);
}

std::string strip_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// One value of user-dirs.dirs: "$HOME/Documents" or "/abs/path"; backslash escapes the next character.
std::optional<std::string> documents_entry(std::string const& file, std::string const& home) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::optional<std::string> result;
  std::string line;
  while (std::getline(in, line)) {
    size_t pos = line.find_first_not_of(" \t");
    if (pos == std::string::npos || line[pos] == '#') continue;
    std::string_view rest(line);
    rest.remove_prefix(pos);
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR";
    if (rest.substr(0, key.size()) != key) continue;
    rest.remove_prefix(key.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    // Also rejects longer names that begin with the key, such as XDG_DOCUMENTS_DIR_OLD.
    if (rest.empty() || rest.front() != '=') continue;
    rest.remove_prefix(1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '"') continue;
    rest.remove_prefix(1);
    std::string value;
    bool closed = false;
    for (size_t i = 0; i < rest.size(); ++i) {
      // Tested before the quote, so an escaped quote is added to the value and does not close it.
      if (rest[i] == '\\' && i + 1 < rest.size()) {
        value += rest[++i];
      } else if (rest[i] == '"') {
        closed = true;
        break;
      } else {
        value += rest[i];
      }
    }
    if (!closed) continue;
    // "$HOME" must be the whole value or be followed by a slash: with the home "/home/u",
    // "$HOME/Docs" gives "/home/u/Docs", while "$HOMEX/Docs" is not absolute and its line is
    // skipped.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      value = home + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
      continue;
    }
    result = strip_trailing_slashes(value);  // the last valid line wins
  }
  return result;
}

}  // namespace

AppResult<std::string> app_data_dir() {
  std::optional<std::string> base = absolute_env("XDG_DATA_HOME");
  if (!base) {
    auto home = home_dir();
    if (!home) return unexpected(AppError::app_data_unavailable());
    base = strip_trailing_slashes(*home) + "/.local/share";
  }
  std::string dir = strip_trailing_slashes(*base);
  // "/data//" has become "/data" here and gets one slash back; "/" already ends in its own.
  if (dir != "/") dir += '/';
  return dir + kAppIdentifier;
}

AppResult<std::string> ensure_app_data_dir() {
  auto dir = app_data_dir();
  if (!dir) return dir;
  std::string const& path = *dir;
  // Each missing level is made 0700; existing ones are left as they are.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    // For "/a/b" the prefixes are "/a" and "/a/b"; starting at 1 passes over the root.
    if (pos != path.size() && path[pos] != '/') continue;
    std::string prefix = path.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    int err = errno;
    // EEXIST also comes for a plain file, so the stat below checks that the last level is a folder
    // or a link to one.
    if (err != EEXIST) return unexpected(AppError::io_errno(err));
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return unexpected(AppError::io_errno(errno));
  if (!S_ISDIR(st.st_mode)) return unexpected(AppError::io_errno(ENOTDIR));
  return dir;
}

AppResult<std::string> documents_dir() {
  auto home = home_dir();
  if (!home) return unexpected(AppError::app_data_unavailable());
  std::string home_path = strip_trailing_slashes(*home);
  std::optional<std::string> config = absolute_env("XDG_CONFIG_HOME");
  std::string config_dir = config ? strip_trailing_slashes(*config) : home_path + "/.config";
  if (auto documents = documents_entry(config_dir + "/user-dirs.dirs", home_path)) {
    // A documents folder set to the home folder itself means "none" to the XDG tools; the home is the answer
    // either way.
    return *documents;
  }
  return home_path;
}

}  // namespace tolv
