#include "support/env_files.hpp"

#include <map>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using namespace tolv;
using tolv::testing::TempDir;

namespace {

class FakeEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string const& name) const override {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void set(std::string const& name, std::string const& value) override { values[name] = value; }
  std::map<std::string, std::string> values;
};

}  // namespace

TEST(EnvFiles, ParsesCommonSyntax) {
  std::string text =
      "# comment\n"
      "\n"
      "PLAIN=value\n"
      "  export EXPORTED = spaced value   # trailing comment\n"
      "HASH=a#b\n"
      "EMPTY=\n"
      "SINGLE='lit\\n $HOME # kept'\n"
      "DOUBLE=\"one\\ntwo \\\"q\\\" \\$x\"  # c\n"
      "MULTI=\"first\n"
      "second\"\n"
      "CRLF=windows\r\n"
      "DOTTED.NAME=1\n"
      "export=plain\n";
  std::string error;
  auto entries = parse_env_text(text, error);
  ASSERT_TRUE(entries) << error;
  std::map<std::string, std::string> got;
  for (auto const& e : *entries) got[e.name] = e.value;
  std::map<std::string, std::string> want = {
      {"PLAIN", "value"},
      {"EXPORTED", "spaced value"},
      {"HASH", "a#b"},
      {"EMPTY", ""},
      {"SINGLE", "lit\\n $HOME # kept"},
      {"DOUBLE", "one\ntwo \"q\" $x"},
      {"MULTI", "first\nsecond"},
      {"CRLF", "windows"},
      {"DOTTED.NAME", "1"},
      {"export", "plain"},
  };
  EXPECT_EQ(got, want);
}

TEST(EnvFiles, ReportsTheBadLine) {
  struct Case { char const* text; char const* error; } cases[] = {
      {"A=1\nnot a line\n", "line 2: expected \"=\" after not"},
      {"A=1\n=value\n", "line 2: expected a variable name"},
      {"A=\"open\nB=2\n", "line 1: missing closing quote"},
      {"A='x' y\n", "line 1: unexpected text after the closing quote"},
      {"1A=x\n", "line 1: expected a variable name"},
  };
  for (auto const& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_env_text(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(EnvFiles, PrecedenceAndSearchUpwards) {
  TempDir dir;
  dir.write(".env", "SHARED=from-env\nONLY_ENV=e\nSTARTED=file\nBROKEN=env\n");
  std::string deep = dir.mkdir("a/b/c");
  dir.write("a/.env.local", "SHARED=from-local\nONLY_LOCAL=l\nSHARED=second-line\n");
  dir.write("a/b/.env", "NEAREST=yes\n");  // the nearest .env hides the one further up
  FakeEnvironment env;
  env.values = {{"STARTED", "process"}, {"BROKEN", "\xFF"}};
  auto warnings = load_env_files(deep, env);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  std::map<std::string, std::string> want = {
      {"SHARED", "from-local"}, {"ONLY_LOCAL", "l"}, {"NEAREST", "yes"},
      {"STARTED", "process"},   {"BROKEN", "\xFF"},
  };
  EXPECT_EQ(env.values, want);

  FakeEnvironment top;
  top.values = {{"BROKEN", "\xFF"}};
  EXPECT_TRUE(load_env_files(dir.path(), top).empty());
  EXPECT_EQ(top.values["BROKEN"], "env");  // a value that is not UTF-8 counts as absent
  EXPECT_EQ(top.values["STARTED"], "file");
}

TEST(EnvFiles, ProtectedNamesAreNeverSet) {
  TempDir dir;
  dir.write(".env",
            "LD_PRELOAD=/tmp/evil.so\nGTK_MODULES=x\nWEBKIT_X=1\nXDG_DATA_HOME=/tmp\nPATH=/tmp\nHOME=/tmp\n"
            "SSL_CERT_FILE=/tmp/ca\nOPENSSL_CONF=/tmp/c\nCURL_CA_BUNDLE=/tmp/b\nHTTPS_PROXY=http://proxy:3128\n"
            "PATHS=ok\n");
  FakeEnvironment env;
  auto warnings = load_env_files(dir.path(), env);
  std::map<std::string, std::string> want = {{"HTTPS_PROXY", "http://proxy:3128"}, {"PATHS", "ok"}};
  EXPECT_EQ(env.values, want);
  EXPECT_EQ(warnings.size(), 9u);
  EXPECT_EQ(warnings.front(), dir / ".env" + ": LD_PRELOAD is not taken from environment files");
}

TEST(EnvFiles, BadFilesAreSkippedWholeAndNamed) {
  TempDir dir;
  std::string local = dir.write(".env.local", "GOOD=1\nbroken line\n");
  std::string env_file = dir.write(".env", "FROM_ENV=yes\n");
  FakeEnvironment env;
  auto warnings = load_env_files(dir.path(), env);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], local + ": line 2: expected \"=\" after broken");
  EXPECT_EQ(env.values, (std::map<std::string, std::string>{{"FROM_ENV", "yes"}}));

  dir.write(".env.local", "BAD=\xFF\n");
  FakeEnvironment second;
  warnings = load_env_files(dir.path(), second);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], local + ": not valid UTF-8 text");

  // A folder named .env is no file; a FIFO is refused without blocking.
  TempDir other;
  other.mkdir(".env.local");
  ASSERT_EQ(::mkfifo((other / ".env").c_str(), 0644), 0);
  FakeEnvironment third;
  warnings = load_env_files(other.path(), third);
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(third.values.empty());
}
