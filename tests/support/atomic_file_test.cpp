#include "support/atomic_file.hpp"

#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using namespace tolv;
using tolv::testing::read_all;
using tolv::testing::TempDir;

namespace {

std::vector<std::string> temp_files(std::string const& folder) {
  std::vector<std::string> out;
  DIR* d = ::opendir(folder.c_str());
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 4 && name.front() == '.' && name.ends_with(".tmp")) out.push_back(name);
  }
  ::closedir(d);
  return out;
}

mode_t mode_of(std::string const& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

struct UmaskScope {
  explicit UmaskScope(mode_t m) : old(::umask(m)) {}
  ~UmaskScope() { ::umask(old); }
  mode_t old;
};

}  // namespace

TEST(AtomicFile, WritesNewAndReplacedFilesWithTheirModes) {
  TempDir dir;
  UmaskScope mask(022);
  std::string fresh = dir / "new.md";
  ASSERT_TRUE(write_file_atomic(fresh, "hello"));
  EXPECT_EQ(read_all(fresh), "hello");
  EXPECT_EQ(mode_of(fresh), 0644u);  // never a private 0600

  std::string kept = dir.write("kept.md", "old");
  ::chmod(kept.c_str(), 0640);
  ASSERT_TRUE(write_file_atomic(kept, std::string("new\0bytes", 9)));
  EXPECT_EQ(read_all(kept), std::string("new\0bytes", 9));
  EXPECT_EQ(mode_of(kept), 0640u);

  std::string session = dir.write("session.json", "old");
  ASSERT_TRUE(write_file_atomic(session, "secret", {.mode = 0600, .before_rename = {}}));
  EXPECT_EQ(mode_of(session), 0600u);
  EXPECT_TRUE(temp_files(dir.path()).empty());
}

TEST(AtomicFile, TemporaryFileSitsBesideTheTarget) {
  TempDir dir;
  std::string seen;
  AtomicWriteOptions options;
  options.before_rename = [&](std::string const& temp) { seen = temp; };
  ASSERT_TRUE(write_file_atomic(dir / "doc.md", "x", options));
  std::string prefix = dir / ".doc.md.";
  ASSERT_EQ(seen.size(), prefix.size() + 6 + 4) << seen;
  EXPECT_EQ(seen.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(seen.ends_with(".tmp"));
  for (char c : seen.substr(prefix.size(), 6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << seen;
}

TEST(AtomicFile, ReportsTheFileItPutAtTheTarget) {
  TempDir dir;
  std::string real = dir.write("real/doc.md", "old");
  std::string link = dir.link("real/doc.md", "link.md");
  struct stat written {};
  AtomicWriteOptions options;
  options.written = &written;
  ASSERT_TRUE(write_file_atomic(link, "new text", options));
  struct stat now {};
  ASSERT_EQ(::stat(real.c_str(), &now), 0);
  EXPECT_EQ(written.st_ino, now.st_ino);
  EXPECT_EQ(written.st_dev, now.st_dev);
  EXPECT_EQ(written.st_size, 8);
  EXPECT_EQ(written.st_mtim.tv_sec, now.st_mtim.tv_sec);
  EXPECT_EQ(written.st_mtim.tv_nsec, now.st_mtim.tv_nsec);
}

TEST(AtomicFile, SymbolicLinkIsWrittenThrough) {
  TempDir dir;
  std::string real = dir.write("real/doc.md", "old");
  std::string link = dir.link("real/doc.md", "link.md");  // relative link target
  ASSERT_TRUE(write_file_atomic(link, "new"));
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_all(real), "new");
  EXPECT_TRUE(temp_files(dir.path()).empty());
  EXPECT_TRUE(temp_files(dir / "real").empty());
}

TEST(AtomicFile, FailuresLeaveTargetAndNoTemporaryFile) {
  TempDir dir;
  // A non-empty folder: refused before anything is written.
  dir.write("folder.md/inside", "keep");
  auto folder = write_file_atomic(dir / "folder.md", "x");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "file operation failed: Is a directory (os error 21)");
  EXPECT_EQ(read_all(dir / "folder.md/inside"), "keep");

  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0644), 0);
  auto fifo = write_file_atomic(dir / "pipe.md", "x");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message(), "file operation failed: target path is not a regular file");

  auto missing = write_file_atomic(dir / "no/such/folder.md", "x");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("file operation failed: No such file or directory (os error 2) at path "))
      << missing.error().message();

  // The rename itself fails: the target became a folder after the checks.
  std::string target = dir.write("race.md", "old");
  AtomicWriteOptions options;
  options.before_rename = [&](std::string const&) {
    ::unlink(target.c_str());
    dir.write("race.md/child", "c");
  };
  auto moved = write_file_atomic(target, "new", options);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(temp_files(dir.path()).empty());
  EXPECT_EQ(read_all(dir / "race.md/child"), "c");
}

TEST(AtomicFile, ProcessKilledBeforeRenameKeepsOldContent) {
  TempDir dir;
  std::string target = dir.write("doc.md", "old content");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AtomicWriteOptions options;
    options.before_rename = [](std::string const&) { ::raise(SIGKILL); };
    (void)write_file_atomic(target, "new content that never lands", options);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(read_all(target), "old content");
  // The killed writer's temporary file is all that remains, and a later write still succeeds.
  EXPECT_EQ(temp_files(dir.path()).size(), 1u);
  ASSERT_TRUE(write_file_atomic(target, "later"));
  EXPECT_EQ(read_all(target), "later");
}

TEST(AtomicFile, ExclusiveCreateAndRenameWithoutReplace) {
  TempDir dir;
  std::string path = dir / "image-1.png";
  ASSERT_TRUE(create_file_exclusive(path, "png"));
  EXPECT_EQ(read_all(path), "png");
  auto again = create_file_exclusive(path, "other");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().value(), EEXIST);
  EXPECT_EQ(read_all(path), "png");
  dir.link(dir / "elsewhere.png", "dangling.png");
  EXPECT_FALSE(create_file_exclusive(dir / "dangling.png", "x"));  // never follows a planted link
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.png"));

  std::string a = dir.write("a.md", "a");
  std::string b = dir.write("b.md", "b");
  auto clash = rename_no_replace(a, b);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().message(), "file operation failed: target path already exists");
  EXPECT_EQ(read_all(b), "b");
  ASSERT_TRUE(rename_no_replace(a, dir / "c.md"));
  EXPECT_EQ(read_all(dir / "c.md"), "a");
  EXPECT_FALSE(std::filesystem::exists(a));
}
