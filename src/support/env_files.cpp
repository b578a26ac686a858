/*
 * Finds, checks, parses and applies the start-up environment files. Each search climbs from the
 * start folder to the first regular file of the name; load_one then reads it under ownership and
 * mode checks, tests that it is UTF-8, runs Parser over it and sets the allowed names that have no
 * usable value yet. Since a value already present is kept, the order of loading is the order of
 * precedence. Problems with a file become warning strings, and one bad line leaves the environment
 * untouched, because parsing ends before the first set().
 */
#include "support/env_files.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/app_error.hpp"
#include "support/text.hpp"

namespace tolv {
namespace {

bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '.'; }
// "\r" counts as a blank, so an unquoted value in a file with CRLF line ends loses it: "X=1\r\n"
// gives "1".
bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A single-pass cursor over the text. A parsed entry or a comment leaves pos_ on the line end,
// which run() then steps over and counts. One object serves one run(), since the position is not
// reset.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<std::vector<EnvEntry>> run(std::string& error) {
    std::vector<EnvEntry> out;
    while (pos_ < text_.size()) {
      skip_blanks();
      if (at_line_end()) {
        next_line();
        continue;
      }
      if (peek() == '#') {
        skip_to_line_end();
        continue;
      }
      // Kept before parsing, because a quoted value may span lines and move line_ on.
      size_t start_line = line_;
      EnvEntry entry;
      entry.line = start_line;
      if (!entry_line(entry)) {
        error = "line " + std::to_string(start_line) + ": " + why_;
        return std::nullopt;
      }
      out.push_back(std::move(entry));
    }
    return out;
  }

 private:
  char peek() const { return text_[pos_]; }
  bool at_line_end() const { return pos_ >= text_.size() || text_[pos_] == '\n'; }
  void skip_blanks() {
    while (pos_ < text_.size() && is_blank_char(text_[pos_])) ++pos_;
  }
  void next_line() {
    if (pos_ < text_.size()) ++pos_;
    ++line_;
  }
  void skip_to_line_end() {
    while (!at_line_end()) ++pos_;
  }
  bool fail(std::string why) {
    why_ = std::move(why);
    return false;
  }

  std::string read_name() {
    size_t start = pos_;
    if (pos_ < text_.size() && is_name_start(peek())) {
      ++pos_;
      while (pos_ < text_.size() && is_name_char(peek())) ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  bool entry_line(EnvEntry& entry) {
    std::string name = read_name();
    // "export" is a prefix only with a blank behind it, so "export A=1" sets A while "export=1" is
    // an entry named export.
    if (name == "export" && pos_ < text_.size() && (peek() == ' ' || peek() == '\t')) {
      skip_blanks();
      name = read_name();
    }
    if (name.empty()) return fail("expected a variable name");
    skip_blanks();
    if (at_line_end() || peek() != '=') return fail("expected \"=\" after " + name);
    ++pos_;
    skip_blanks();
    std::string value;
    if (!at_line_end() && (peek() == '\'' || peek() == '"')) {
      if (!quoted_value(value)) return false;
      skip_blanks();
      if (!at_line_end() && peek() != '#') return fail("unexpected text after the closing quote");
      skip_to_line_end();
    } else {
      size_t start = pos_;
      while (!at_line_end()) {
        // "#" starts a comment only after a blank: "red #5" gives "red", "a#b" stays whole, and a
        // "#" that opens the value belongs to it.
        if (peek() == '#' && pos_ > start && is_blank_char(text_[pos_ - 1])) break;
        ++pos_;
      }
      std::string_view raw = text_.substr(start, pos_ - start);
      while (!raw.empty() && is_blank_char(raw.back())) raw.remove_suffix(1);
      value = std::string(raw);
      skip_to_line_end();
    }
    // setenv takes a C string, so it would cut the value at the first NUL.
    if (value.find('\0') != std::string::npos) return fail("a value may not hold a NUL character");
    entry.name = std::move(name);
    entry.value = std::move(value);
    return true;
  }

  // Starts on the opening quote and, on success, ends just behind the closing one. A backslash is
  // special in double quotes only; single quotes keep it and the character after it.
  bool quoted_value(std::string& value) {
    char quote = peek();
    ++pos_;
    while (pos_ < text_.size()) {
      char c = peek();
      ++pos_;
      if (c == quote) return true;
      if (c == '\n') ++line_;
      if (quote == '"' && c == '\\' && pos_ < text_.size()) {
        char e = peek();
        ++pos_;
        switch (e) {
          case 'n': value += '\n'; break;
          case 'r': value += '\r'; break;
          case 't': value += '\t'; break;
          case '\\': case '"': case '$': value += e; break;
          default: value += '\\'; value += e; break;  // unknown escapes stay as written
        }
        // The escape branch took this line break itself, so the count above did not see it.
        if (e == '\n') ++line_;
        continue;
      }
      value += c;
    }
    return fail("missing closing quote");
  }

  // Not owned: the text must outlive the parser.
  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
  std::string why_;
};

// The first regular file of that name in `dir` or above, up to `last`; empty when there is none.
std::string find_upwards(std::string dir, std::string const& name, std::string const& last) {
  // From "/a/b" this looks in "/a/b", "/a" and "/" in turn. The end of the climb is found by
  // comparing text, so a "last" other than the root must be spelled without a trailing slash, or
  // the search goes on to the root.
  for (;;) {
    std::string candidate = (dir == "/" ? "/" : dir + "/") + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
    if (dir == "/" || dir.empty() || dir == last) return {};
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return {};
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
}

// The file's text, or why it is not read.
bool read_file(std::string const& path, std::string& out, std::string& why) {
  // O_NONBLOCK: a FIFO planted under the name must not hang start-up.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why = system_error_text(errno);
    return false;
  }
  // The checks look at the file opened, so a swap after them changes nothing.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = system_error_text(errno ? errno : EINVAL);
    ::close(fd);
    return false;
  }
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    why = "not read: owned by another user";
    ::close(fd);
    return false;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    why = "not read: writable by group or others";
    ::close(fd);
    return false;
  }
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      why = system_error_text(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

void load_one(std::string const& path, Environment& env, std::vector<std::string>& warnings) {
  std::string shown = text::lossy_utf8(path);
  std::string content;
  std::string why;
  if (!read_file(path, content, why)) {
    warnings.push_back(shown + ": " + why);
    return;
  }
  if (!text::is_valid_utf8(content)) {
    warnings.push_back(shown + ": not valid UTF-8 text");
    return;
  }
  std::string error;
  auto entries = parse_env_text(content, error);
  if (!entries) {
    warnings.push_back(shown + ": " + error);
    return;
  }
  for (auto const& entry : *entries) {
    if (!is_allowed_env_name(entry.name)) {
      warnings.push_back(shown + ": line " + std::to_string(entry.line) + ": " + entry.name +
                         " is not taken from environment files (only TOLV_ names are)");
      continue;
    }
    auto current = env.get(entry.name);
    // With the process environment, a value set by an earlier entry counts as present too, so the
    // first of two equal names wins, within a file and across both.
    if (current && text::is_valid_utf8(*current)) continue;
    env.set(entry.name, entry.value);
  }
}

}  // namespace

std::optional<std::string> ProcessEnvironment::get(std::string const& name) const {
  char const* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// The last argument allows overwriting, which load_one needs to replace a value that is not valid
// UTF-8.
void ProcessEnvironment::set(std::string const& name, std::string const& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

std::optional<std::vector<EnvEntry>> parse_env_text(std::string_view text, std::string& error) {
  return Parser(text).run(error);
}

bool is_allowed_env_name(std::string_view name) { return name.starts_with("TOLV_"); }

std::vector<std::string> load_env_files(std::string const& start_dir, Environment& env, std::string const& last_dir) {
  std::vector<std::string> warnings;
  // ".env.local" goes first so that its values win over those of ".env". The two searches are
  // independent and may end in different folders.
  for (char const* name : {".env.local", ".env"}) {
    std::string found = find_upwards(start_dir, name, last_dir);
    if (!found.empty()) load_one(found, env, warnings);
  }
  return warnings;
}

std::vector<std::string> load_env_files(Environment& env) {
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return {};
  std::string dir(cwd);
  std::free(cwd);
  return load_env_files(dir, env);
}

}  // namespace tolv
