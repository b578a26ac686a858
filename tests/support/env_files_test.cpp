/*
 * Checks how settings are read from .env and .env.local files into the program's environment. The
 * parser is tested on text alone; the other tests write real files, search upwards from a start
 * folder and compare the resulting variables and warnings. A map stands in for the process
 * environment, so the real one is neither read nor changed. The test's own folder is passed as the
 * last one to search. Files that are refused or broken give warnings, and loading carries on with
 * the other file.
 */
#include "support/env_files.hpp"

#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using namespace tolv;
using tolv::testing::TempDir;

namespace {

// Setting a name overwrites it without question, so any rule about which value wins has to be kept
// by the loader and shows up in the map.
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

// Environment files as a careful user keeps them, whatever the umask.
std::string write_env(TempDir const& dir, std::string const& rel, std::string const& text, mode_t mode = 0644) {
  std::string path = dir.write(rel, text);
  ::chmod(path.c_str(), mode);
  return path;
}

// The search never goes above the test's own folder, so files elsewhere on the machine cannot join in.
std::vector<std::string> load(TempDir const& dir, std::string const& start, FakeEnvironment& env) {
  return load_env_files(start, env, dir.path());
}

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
  // Entries go into a map, so their order is not checked here, and a repeated name would keep its
  // last value.
  for (auto const& e : *entries) got[e.name] = e.value;
  // HASH keeps its "#" because no space comes before it, while the one after EXPORTED starts a
  // comment. Single quotes keep backslashes and dollar signs as written; double quotes turn \n
  // into a line break and drop the backslash before a quote or dollar sign. Both kinds of quotes
  // protect a "#". The word export is a prefix when a name follows, and a variable name when "="
  // does.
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
  write_env(dir, ".env", "TOLV_SHARED=from-env\nTOLV_ONLY_ENV=e\nTOLV_STARTED=file\nTOLV_BROKEN=env\n");
  std::string deep = dir.mkdir("a/b/c");
  write_env(dir, "a/.env.local", "TOLV_SHARED=from-local\nTOLV_ONLY_LOCAL=l\nTOLV_SHARED=second-line\n");
  write_env(dir, "a/b/.env", "TOLV_NEAREST=yes\n");  // the nearest .env hides the one further up
  FakeEnvironment env;
  // These stand for variables set before the program started. The second value is not valid UTF-8.
  env.values = {{"TOLV_STARTED", "process"}, {"TOLV_BROKEN", "\xFF"}};
  // The two file names are searched for separately. From a/b/c the nearest .env is in a/b and the
  // nearest .env.local is in a, so the top .env is not read and TOLV_ONLY_ENV stays unset.
  // TOLV_SHARED is given twice in one file, and the first line wins.
  auto warnings = load(dir, deep, env);
  // The streamed text is evaluated on failure alone, so front() is not called on an empty list.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  std::map<std::string, std::string> want = {
      {"TOLV_SHARED", "from-local"}, {"TOLV_ONLY_LOCAL", "l"},     {"TOLV_NEAREST", "yes"},
      {"TOLV_STARTED", "process"},   {"TOLV_BROKEN", "\xFF"},
  };
  // TOLV_BROKEN keeps its bad bytes because neither file read here mentions it. The second half of
  // the test reads the one that does.
  EXPECT_EQ(env.values, want);

  FakeEnvironment top;
  top.values = {{"TOLV_BROKEN", "\xFF"}};
  EXPECT_TRUE(load(dir, dir.path(), top).empty());
  EXPECT_EQ(top.values["TOLV_BROKEN"], "env");  // a value that is not UTF-8 counts as absent
  EXPECT_EQ(top.values["TOLV_STARTED"], "file");
}

TEST(EnvFiles, SearchEndsAtTheLastFolder) {
  TempDir dir;
  write_env(dir, ".env", "TOLV_TOP=1\n");
  std::string inner = dir.mkdir("inner");
  FakeEnvironment bounded;
  // The last folder is itself searched, and its parent is not. With inner as the limit the file
  // above stays out of reach; with dir as the limit it is found.
  EXPECT_TRUE(load_env_files(inner, bounded, inner).empty());
  EXPECT_TRUE(bounded.values.empty());
  FakeEnvironment open;
  EXPECT_TRUE(load_env_files(inner, open, dir.path()).empty());
  EXPECT_EQ(open.values, (std::map<std::string, std::string>{{"TOLV_TOP", "1"}}));
}

TEST(EnvFiles, OnlyTheProgramsOwnNamesAreSetAndEachSkipIsNamedWithItsLine) {
  TempDir dir;
  std::string file = write_env(dir, ".env",
                               "LD_PRELOAD=/tmp/evil.so\n"
                               "__EGL_VENDOR_LIBRARY_FILENAMES=/tmp/vendor.json\n"
                               "TOLV_KEPT=yes\n"
                               "GCONV_PATH='/tmp/a\n"
                               "/tmp/b'\n"
                               "# comment\n"
                               "HTTPS_PROXY=http://proxy:3128\n"
                               "tolv_lower=x\n"
                               "XTOLV_Y=x\n"
                               "TOLV=x\n");
  FakeEnvironment env;
  auto warnings = load(dir, dir.path(), env);
  // The prefix must be TOLV_ in capitals at the very start, underscore included, so tolv_lower,
  // XTOLV_Y and TOLV are skipped. Names such as LD_PRELOAD steer the system's loader, so a file in
  // a folder must not be able to set them.
  EXPECT_EQ(env.values, (std::map<std::string, std::string>{{"TOLV_KEPT", "yes"}}));
  std::string const tail = " is not taken from environment files (only TOLV_ names are)";
  std::vector<std::string> want = {
      file + ": line 1: LD_PRELOAD" + tail,  file + ": line 2: __EGL_VENDOR_LIBRARY_FILENAMES" + tail,
      file + ": line 4: GCONV_PATH" + tail,  file + ": line 7: HTTPS_PROXY" + tail,
      file + ": line 8: tolv_lower" + tail,  file + ": line 9: XTOLV_Y" + tail,
      file + ": line 10: TOLV" + tail,
  };
  EXPECT_EQ(warnings, want);
}

TEST(EnvFiles, FilesOthersCanWriteAreNotRead) {
  struct Case {
    mode_t mode;
    uid_t owner;  // 0: as created
    char const* why;
  };
  // 0664 lets the group write and 0646 lets others write, and either is enough for a refusal.
  // Being readable by others is no obstacle, as 0444 shows.
  std::vector<Case> cases = {
      {0664, 0, "not read: writable by group or others"},
      {0646, 0, "not read: writable by group or others"},
      {0600, 0, nullptr},
      {0444, 0, nullptr},
  };
  // Only root can hand a file to someone else; the program's own check is the same either way.
  if (::geteuid() == 0) cases.push_back({0644, 65534, "not read: owned by another user"});
  for (auto const& c : cases) {
    TempDir dir;
    write_env(dir, ".env", "TOLV_FAR=1\n");  // found only if the search went on past the refused file
    std::string inner = dir.mkdir("inner");
    std::string file = write_env(dir, "inner/.env", "TOLV_NEAR=1\n", c.mode);
    if (c.owner) ASSERT_EQ(::chown(file.c_str(), c.owner, c.owner), 0);
    FakeEnvironment env;
    auto warnings = load(dir, inner, env);
    // A row without a reason expects the file to be accepted.
    if (!c.why) {
      EXPECT_TRUE(warnings.empty()) << c.mode;
      EXPECT_EQ(env.values, (std::map<std::string, std::string>{{"TOLV_NEAR", "1"}})) << c.mode;
      continue;
    }
    EXPECT_EQ(warnings, std::vector<std::string>{file + ": " + c.why}) << c.mode;
    // A refused file still ends the search for its name. Neither its own value nor TOLV_FAR from
    // the folder above is set, so refusing a file does not bring a more distant one into play.
    EXPECT_TRUE(env.values.empty()) << c.mode;
  }
}

TEST(EnvFiles, BadFilesAreSkippedWholeAndNamed) {
  TempDir dir;
  std::string local = write_env(dir, ".env.local", "TOLV_GOOD=1\nbroken line\n");
  write_env(dir, ".env", "TOLV_FROM_ENV=yes\n");
  FakeEnvironment env;
  auto warnings = load(dir, dir.path(), env);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], local + ": line 2: expected \"=\" after broken");
  // TOLV_GOOD comes before the broken line and is dropped all the same, because a file counts as a
  // whole or not at all. The .env beside it is read as usual.
  EXPECT_EQ(env.values, (std::map<std::string, std::string>{{"TOLV_FROM_ENV", "yes"}}));

  write_env(dir, ".env.local", "TOLV_BAD=\xFF\n");
  FakeEnvironment second;
  warnings = load(dir, dir.path(), second);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], local + ": not valid UTF-8 text");

  // A folder named .env is no file; a FIFO is refused without blocking.
  TempDir other;
  other.mkdir(".env.local");
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a loader
  // that did so would hang the test.
  ASSERT_EQ(::mkfifo((other / ".env").c_str(), 0644), 0);
  FakeEnvironment third;
  warnings = load(other, other.path(), third);
  // Things that are not regular files are passed over in silence, unlike files with bad contents
  // or open permissions.
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(third.values.empty());
}
