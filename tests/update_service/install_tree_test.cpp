#include "update_service/install_tree.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fake_server.hpp"
#include "zip_maker.hpp"

namespace tolv::update_service {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::read_whole;
using testing::ZipEntry;

class InstallTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tolv-install-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    base_ = pattern;
    root_ = base_ / "app";
    fs::create_directories(root_ / "versions/0.5.2/bin");
    testing::write_whole(root_ / "versions/0.5.2/bin/tolv", "old");
    fs::permissions(root_ / "versions/0.5.2/bin/tolv", fs::perms(0755));
    testing::write_whole(root_ / "install.json", "{}");
    fs::create_directory_symlink("versions/0.5.2", root_ / "current");
  }
  void TearDown() override { fs::remove_all(base_); }

  // Only the old version and nothing beside the tree.
  void expect_untouched() {
    EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/0.5.2");
    EXPECT_EQ(read_whole(current_executable(root_)), "old");
    std::vector<std::string> versions;
    for (auto const& e : fs::directory_iterator(root_ / "versions")) versions.push_back(e.path().filename());
    EXPECT_EQ(versions, std::vector<std::string>{"0.5.2"});
    std::vector<std::string> beside;
    for (auto const& e : fs::directory_iterator(base_)) beside.push_back(e.path().filename());
    EXPECT_EQ(beside, std::vector<std::string>{"app"});
  }

  fs::path base_, root_;
};

TEST_F(InstallTree, SwitchesCurrentToTheNewVersionAndKeepsTheOld) {
  ASSERT_TRUE(install_package(root_, "0.6.0", testing::good_package()));
  EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/0.6.0");
  EXPECT_EQ(read_whole(current_executable(root_)), "#!/bin/sh\necho new\n");
  EXPECT_EQ(read_whole(root_ / "versions/0.5.2/bin/tolv"), "old");
  struct stat st {};
  ASSERT_EQ(::stat(current_executable(root_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);  // no setuid
  ASSERT_EQ(::stat((root_ / "current/share/readme.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_FALSE(fs::exists(root_ / "current.new"));
}

TEST_F(InstallTree, RefusedPackagesLeaveTheTreeAsItWas) {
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
  for (auto const& c : cases) {
    auto result = install_package(root_, "0.6.0", c.package);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.message) << c.name;
    expect_untouched();
  }
  auto bad_version = install_package(root_, "../0.6.0", testing::good_package());
  ASSERT_FALSE(bad_version);
  expect_untouched();
}

TEST_F(InstallTree, OnlyATreeOfOurOwnCanUpdateItself) {
  auto found = find_install_root(root_ / "versions/0.5.2/bin/tolv");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, fs::canonical(root_));
  EXPECT_TRUE(find_install_root(root_ / "current/bin/tolv"));
  fs::remove(root_ / "install.json");
  EXPECT_EQ(find_install_root(root_ / "versions/0.5.2/bin/tolv").error(), kCannotSelfUpdate);
  EXPECT_EQ(find_install_root("/usr/bin/env").error(), kCannotSelfUpdate);
}

}  // namespace
}  // namespace tolv::update_service
