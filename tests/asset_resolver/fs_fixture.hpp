#pragma once
// A fresh temporary folder per test, with small file helpers.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tolv::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolv-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    // realpath, so that paths compare with normalised ones
    path_ = std::filesystem::canonical(made).string();
  }
  ~TempDir() {
    std::error_code ec;
    // make everything removable again first
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(TempDir const&) = delete;
  TempDir& operator=(TempDir const&) = delete;

  std::string const& path() const { return path_; }
  std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

  std::string write(std::string_view rel, std::string_view bytes) const {
    std::string full = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
  }

 private:
  std::string path_;
};

inline std::string read_file(std::string const& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string out(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

inline bool exists_no_follow(std::string const& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Names in a folder (not recursive), sorted.
inline std::vector<std::string> list_names(std::string const& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto const& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

inline bool running_as_root() { return ::geteuid() == 0; }

// Runs `body` in a forked child and answers the text it returned. Access rights do not bind root, so a root run
// first drops the child to the unprivileged user 65534 ("nobody"), after opening `folder` to it; a child that
// cannot drop answers why.
inline std::string in_unprivileged_child(std::string const& folder, std::function<std::string()> const& body) {
  if (running_as_root()) ::chmod(folder.c_str(), 0755);
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(fds[0]);
    std::string answer;
    if (running_as_root() && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      answer = std::string("cannot become user 65534: ") + std::strerror(errno);
    else if (running_as_root() && ::access(folder.c_str(), X_OK) != 0)
      answer = "user 65534 cannot enter the test folder";
    else
      answer = body();
    size_t done = 0;
    while (done < answer.size()) {
      ssize_t n = ::write(fds[1], answer.data() + done, answer.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "the child did not finish";
  return answer;
}

// Smallest byte strings that begin with each signature (real images: image_fixtures.hpp).
inline std::string png_bytes() { return std::string("\x89PNG\r\n\x1a\n", 8) + "rest"; }
inline std::string jpeg_bytes() { return "\xFF\xD8\xFF\xE0rest"; }
inline std::string webp_bytes() { return std::string("RIFF\0\0\0\0WEBPVP8 ", 16); }

}  // namespace tolv::testing
