/*
 * Gives a test a folder of its own and helpers that create files, folders and links in it, each
 * returning the full path for use in expectations. The folder lives as long as the object, which
 * is why copying is forbidden: two owners would remove the same folder.
 */
#pragma once
// A scratch folder per test, removed afterwards. Its path is canonical, so keys can be compared with it.
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace tolv::testing {

class TempDir {
 public:
  TempDir() {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char pattern[] = "/tmp/tolv-support-XXXXXX";
    char* made = ::mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    // realpath allocates the result, so it is freed once copied. It matters where /tmp is itself a
    // link.
    char* real = ::realpath(made, nullptr);
    path_ = real;
    std::free(real);
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have taken rights away from the folder, which would stop the removal. The error
    // code keeps both calls from throwing out of the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(TempDir const&) = delete;
  TempDir& operator=(TempDir const&) = delete;

  std::string const& path() const { return path_; }
  std::string operator/(std::string const& rel) const { return path_ + "/" + rel; }

  std::string write(std::string const& rel, std::string const& content) const {
    std::string full = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << content;
    return full;
  }
  std::string mkdir(std::string const& rel) const {
    std::string full = *this / rel;
    std::filesystem::create_directories(full);
    return full;
  }
  std::string link(std::string const& target, std::string const& rel) const {
    std::string full = *this / rel;
    // The target is stored as given and need not exist, so dangling and relative links can be
    // made. The folder for the link itself must be there already.
    std::filesystem::create_symlink(target, full);
    return full;
  }

 private:
  std::string path_;
};

inline std::string read_all(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tolv::testing
