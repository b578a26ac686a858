#pragma once
// The start-up environment files ".env.local" and ".env". They only fill in variables the process does not have
// yet, and only this program's own (the TOLV_ prefix): libraries read hundreds of variables that load code or
// choose what is trusted, and a cloned repository or another user's file in a shared folder must not set them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolv {

// The process environment, replaceable in tests.
class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> get(std::string const& name) const = 0;
  virtual void set(std::string const& name, std::string const& value) = 0;
};

// getenv / setenv. Only for start-up, before other threads exist: setenv is not thread-safe.
class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string const& name) const override;
  void set(std::string const& name, std::string const& value) override;
};

struct EnvEntry {
  std::string name;
  std::string value;
  size_t line = 0;  // where the entry starts, from 1
};

// Parses one file's text: "NAME=value" lines, "#" comments, an optional "export " prefix, single quotes (literal,
// may span lines), double quotes (\n \r \t \\ \" \$ escapes, may span lines), unquoted values trimmed and cut at
// " #". "$" is never expanded. On the first bad line the answer is empty and `error` says "line N: why".
std::optional<std::vector<EnvEntry>> parse_env_text(std::string_view text, std::string& error);

// The names the files may set: those that start with "TOLV_".
bool is_allowed_env_name(std::string_view name);

// Loads ".env.local", then ".env", each the first regular file of the name in `start_dir` or a folder above it, up
// to `last_dir` (a folder `start_dir` lies in; the root unless a test bounds the search). The file found is read
// only when it is owned by this user or root and not writable by group or others. A name is set only when it is
// allowed and the environment has no value for it, or one that is not valid UTF-8. A file that cannot be read or
// parsed is skipped whole. Answers the warnings for the caller to print, each naming its file and, for a skipped
// entry, its line; a missing file is no warning.
std::vector<std::string> load_env_files(std::string const& start_dir, Environment& env,
                                        std::string const& last_dir = "/");
// The same from the current working directory (nothing is loaded when it cannot be determined).
std::vector<std::string> load_env_files(Environment& env);

}  // namespace tolv
