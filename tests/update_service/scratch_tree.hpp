#pragma once
// A per-user install tree in a scratch folder, as make install-user leaves it: version 0.5.2 current.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_server.hpp"
#include "update_service/install_tree.hpp"

namespace tolv::testing {

class ScratchTree {
 public:
  ScratchTree() {
    char pattern[] = "/tmp/tolv-install-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("no scratch folder");
    base_ = pattern;
    root_ = base_ / "app";
    std::filesystem::create_directories(root_ / "versions/0.5.2/bin");
    write_whole(root_ / "versions/0.5.2/bin/tolv", "old");
    std::filesystem::permissions(root_ / "versions/0.5.2/bin/tolv", std::filesystem::perms(0755));
    write_whole(root_ / "install.json", "{}");
    std::filesystem::create_directory_symlink("versions/0.5.2", root_ / "current");
  }
  ~ScratchTree() {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  ScratchTree(ScratchTree const&) = delete;
  ScratchTree& operator=(ScratchTree const&) = delete;

  std::filesystem::path const& root() const { return root_; }

  // Only the old version, current, and nothing beside the tree: no staging folder, no download left behind.
  void expect_untouched(std::string const& why = "") const {
    EXPECT_EQ(std::filesystem::read_symlink(root_ / "current"), "versions/0.5.2") << why;
    EXPECT_EQ(read_whole(update_service::current_executable(root_)), "old") << why;
    std::vector<std::string> versions;
    for (auto const& e : std::filesystem::directory_iterator(root_ / "versions")) versions.push_back(e.path().filename());
    EXPECT_EQ(versions, std::vector<std::string>{"0.5.2"}) << why;
    std::vector<std::string> beside;
    for (auto const& e : std::filesystem::directory_iterator(base_)) beside.push_back(e.path().filename());
    EXPECT_EQ(beside, std::vector<std::string>{"app"}) << why;
  }

 private:
  std::filesystem::path base_, root_;
};

// An open file holding `bytes`, as a downloaded package is handed to the install step.
class PackageFile {
 public:
  explicit PackageFile(std::string const& bytes) : fd_(::memfd_create("package", MFD_CLOEXEC)) {
    if (fd_ < 0 || ::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("no package file");
  }
  ~PackageFile() { ::close(fd_); }
  PackageFile(PackageFile const&) = delete;
  PackageFile& operator=(PackageFile const&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace tolv::testing
