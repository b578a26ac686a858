/*
 * Checks where the data folder and the documents folder are placed for given values of HOME and
 * the XDG variables. Each test points HOME at a scratch folder, changes variables through EnvScope
 * and asks again, so the lookups must read the environment on each call. EnvScope is declared
 * after TempDir and so is destroyed first, which puts the variables back before the folder they
 * name is removed. The environment belongs to the whole process, so these tests must not run
 * beside other threads that read it.
 */
#include "support/folders.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using namespace tolv;
using tolv::testing::TempDir;

namespace {

// Sets or clears variables for one test and puts the old values back.
class EnvScope {
 public:
  void set(char const* name, std::optional<std::string> value) {
    // Just the first change of a name is saved. If HOME goes from A to B to C, a second save would
    // record B and the destructor would restore the wrong value.
    if (!saved_.count(name)) {
      char const* old = std::getenv(name);
      // The value is copied because a later setenv may invalidate the pointer from getenv. An
      // empty optional means the variable was unset, which is not the same as set to empty text.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~EnvScope() {
    for (auto const& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace

TEST(Folders, AppDataFolderFollowsTheEnvironmentAndIsPrivate) {
  TempDir dir;
  EnvScope env;
  env.set("HOME", dir.path());
  env.set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(app_data_dir().value(), dir / ".local/share/com.quorbitlab.tolv");
  // The XDG rules accept absolute paths only, so a relative value counts as unset and the HOME
  // default applies.
  env.set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(app_data_dir().value(), dir / ".local/share/com.quorbitlab.tolv");

  env.set("XDG_DATA_HOME", dir / "data/");
  EXPECT_EQ(app_data_dir().value(), dir / "data/com.quorbitlab.tolv");
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));  // asking does not create
  auto made = ensure_app_data_dir();
  ASSERT_TRUE(made) << made.error().message();
  struct stat st {};
  ASSERT_EQ(::stat(made->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The missing parent was created on the way and has to be private too.
  ASSERT_EQ(::stat((dir / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(ensure_app_data_dir());  // a second call finds it there

  // A regular file stands where a folder is needed, so creating anything below it fails with
  // ENOTDIR, which is 20 on Linux.
  dir.write("file/x", "");
  env.set("XDG_DATA_HOME", dir / "file/x");
  auto blocked = ensure_app_data_dir();
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "file operation failed: Not a directory (os error 20)");

  env.set("XDG_DATA_HOME", std::nullopt);
  env.set("HOME", "not/absolute");
  ASSERT_FALSE(app_data_dir());
  EXPECT_EQ(app_data_dir().error().message(), "app data path is unavailable");
}

TEST(Folders, DocumentsFolderFromUserDirsElseHome) {
  TempDir dir;
  EnvScope env;
  env.set("HOME", dir.path());
  env.set("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(documents_dir().value(), dir.path());  // no user-dirs.dirs

  // $HOME is expanded, blanks around the equals sign are allowed, an escaped quote is unescaped
  // and a trailing slash is dropped. Relative values, commented lines and longer variable names
  // are passed over, which leaves the home folder.
  struct Case { std::string line; std::string want; } cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", dir / "Dokumente"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs/\"", "/srv/docs"},
      {"  XDG_DOCUMENTS_DIR = \"$HOME/My\\\"Docs\"", dir / "My\"Docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"", dir.path()},
      {"XDG_DOCUMENTS_DIR=\"relative\"", dir.path()},
      {"# XDG_DOCUMENTS_DIR=\"/commented\"", dir.path()},
      {"XDG_DOCUMENTS_DIRX=\"/other\"", dir.path()},
  };
  for (auto const& c : cases) {
    // Writing replaces the file, so each case sees its own line only. The desktop entry in front
    // shows that the reader goes past other keys.
    dir.write(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" + c.line + "\n");
    EXPECT_EQ(documents_dir().value(), c.want) << c.line;
  }

  env.set("XDG_CONFIG_HOME", dir / "cfg");
  dir.write("cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/FromCfg\"\n");
  // The file under .config still exists, so this also shows that XDG_CONFIG_HOME takes its place.
  EXPECT_EQ(documents_dir().value(), dir / "FromCfg");
}
