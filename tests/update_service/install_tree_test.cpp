/*
 * Installs packages into a scratch tree whose current link points at version 0.5.2, and looks up
 * the install root from program paths. A good package must move the link and keep the old version,
 * while a refused one must leave the tree exactly as it was. The fixture makes a new tree for each
 * test and hands packages over as open file descriptors.
 */
#include "update_service/install_tree.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fake_server.hpp"
#include "scratch_tree.hpp"
#include "zip_maker.hpp"

namespace tolv::update_service {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::read_whole;
using testing::ZipEntry;

class InstallTree : public ::testing::Test {
 protected:
  void SetUp() override { root_ = tree_.root(); }
  void expect_untouched() { tree_.expect_untouched(); }
  // The descriptor stays open for the whole call and is closed when the helper returns, so a
  // package never outlives its install.
  Expected<void, std::string> install(std::string_view version, std::string const& package) {
    testing::PackageFile file(package);
    return install_package(root_, version, file.fd());
  }

  testing::ScratchTree tree_;
  fs::path root_;
};

TEST_F(InstallTree, SwitchesCurrentToTheNewVersionAndKeepsTheOld) {
  ASSERT_TRUE(install("0.6.0", testing::good_package()));
  // The link text is compared as it is stored, so the target must be relative to the root and not
  // an absolute path.
  EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/0.6.0");
  EXPECT_EQ(read_whole(current_executable(root_)), "#!/bin/sh\necho new\n");
  EXPECT_EQ(read_whole(root_ / "versions/0.5.2/bin/tolv"), "old");
  struct stat st {};
  ASSERT_EQ(::stat(current_executable(root_).c_str(), &st), 0);
  // The mask 07777 keeps the setuid, setgid and sticky bits beside the nine permission bits, so a
  // leftover 04000 would give 04755 and fail.
  EXPECT_EQ(st.st_mode & 07777, 0755u);  // no setuid
  ASSERT_EQ(::stat((root_ / "current/share/readme.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // No link under this second name may stay behind once current has been switched.
  EXPECT_FALSE(fs::exists(root_ / "current.new"));
}

TEST_F(InstallTree, RefusedPackagesLeaveTheTreeAsItWas) {
  // The cases about a bad path or a link also carry this program with mode 0755, so the other
  // entry is the sole reason for their refusal.
  std::string const exe = "#!/bin/sh\n";
  struct Case {
    char const* name;
    std::string package;
    char const* message;
  } const cases[] = {
      {"not a zip", "MZ\x90\x00 an installer", "unsupported update package kind"},
      {"damaged zip", std::string("PK\x03\x04", 4) + "garbage", "the update package is not a readable zip"},
      {"parent folder", make_zip({{"bin/tolv", exe, S_IFREG | 0755}, {"../x", "x"}}),
       "the update package has an entry outside its folder: ../x"},
      {"nested parent", make_zip({{"bin/tolv", exe, S_IFREG | 0755}, {"bin/../../x", "x"}}),
       "the update package has an entry outside its folder: bin/../../x"},
      {"absolute", make_zip({{"bin/tolv", exe, S_IFREG | 0755}, {"/tmp/x", "x"}}),
       "the update package has an entry outside its folder: /tmp/x"},
      {"backslash", make_zip({{"bin/tolv", exe, S_IFREG | 0755}, {"..\\x", "x"}}),
       "the update package has an entry outside its folder: ..\\x"},
      {"symbolic link", make_zip({{"bin/tolv", exe, S_IFREG | 0755}, {"lib", "/etc", S_IFLNK | 0777}}),
       "the update package has an entry that is not a plain file or folder: lib"},
      {"no program", make_zip({{"share/a", "a"}}), "the update package has no program bin/tolv"},
      {"program not executable", make_zip({{"bin/tolv", exe, S_IFREG | 0644}}),
       "the update package has no program bin/tolv"},
  };
  // The cases share one tree, so a package that left something behind would also spoil the ones
  // after it. The check after each install names the first culprit.
  for (auto const& c : cases) {
    auto result = install("0.6.0", c.package);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.message) << c.name;
    expect_untouched();
  }
  // The package is good here and the version alone is at fault: used as a folder name under
  // versions, "../0.6.0" would lead out of it.
  auto bad_version = install("../0.6.0", testing::good_package());
  ASSERT_FALSE(bad_version);
  expect_untouched();
}

TEST_F(InstallTree, OnlyATreeOfOurOwnCanUpdateItself) {
  auto found = find_install_root(root_ / "versions/0.5.2/bin/tolv");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, fs::canonical(root_));
  // The path through the current link must be accepted as well as the one through the version
  // folder.
  EXPECT_TRUE(find_install_root(root_ / "current/bin/tolv"));
  // With install.json gone the same program path is refused, so that file is what marks the folder
  // as a tree that may update itself.
  fs::remove(root_ / "install.json");
  EXPECT_EQ(find_install_root(root_ / "versions/0.5.2/bin/tolv").error(), kCannotSelfUpdate);
  EXPECT_EQ(find_install_root("/usr/bin/env").error(), kCannotSelfUpdate);
}

}  // namespace
}  // namespace tolv::update_service
