/*
 * Checks that saving a file replaces it in one step or leaves the old one alone. The writer puts
 * the data in a private temporary file beside the target, gives it the final mode and then renames
 * it over the target. The tests use the hooks after_write and before_rename to look at the
 * temporary file, or to disturb the folder, at exactly those moments. Tests that need a resource
 * limit or a killed writer run it in a forked child, and the parent examines what is left on disk.
 */
#include "support/atomic_file.hpp"

#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/text.hpp"

using namespace tolv;
using tolv::testing::read_all;
using tolv::testing::TempDir;

namespace {

// Lists leftovers by the shape of the temporary name, a leading dot and a .tmp ending. It looks in
// one folder and not below it, so a test that involves subfolders has to ask for them separately.
std::vector<std::string> temp_files(std::string const& folder) {
  std::vector<std::string> out;
  DIR* d = ::opendir(folder.c_str());
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    // The length test keeps out a file called just ".tmp", which would match both ends with the
    // same characters.
    if (name.size() > 4 && name.front() == '.' && name.ends_with(".tmp")) out.push_back(name);
  }
  ::closedir(d);
  return out;
}

// The mask drops the file type bits and keeps the permissions together with the setuid, setgid and
// sticky bits.
mode_t mode_of(std::string const& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The umask belongs to the whole process, so it has to be put back or it would change the modes
// seen by later tests.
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
  // A new file gets what an ordinary create would give: 0666 without the 022 bits is 0644.
  EXPECT_EQ(mode_of(fresh), 0644u);  // never a private 0600

  std::string kept = dir.write("kept.md", "old");
  ::chmod(kept.c_str(), 0640);
  // The length is passed because the text holds a NUL: 3 + 1 + 5 = 9 bytes. Without it the string
  // would end after "new".
  ASSERT_TRUE(write_file_atomic(kept, std::string("new\0bytes", 9)));
  EXPECT_EQ(read_all(kept), std::string("new\0bytes", 9));
  // The replaced file's own mode survives, not the 0644 that the umask would give a new file.
  EXPECT_EQ(mode_of(kept), 0640u);

  std::string session = dir.write("session.json", "old");
  // A mode in the options overrides the mode of the file being replaced.
  ASSERT_TRUE(write_file_atomic(session, "secret", {.mode = 0600, .before_rename = {}}));
  EXPECT_EQ(mode_of(session), 0600u);
  EXPECT_TRUE(temp_files(dir.path()).empty());
}

// Nobody but the owner may read the data while it is written, whatever the document's mode and the umask; the
// document's mode arrives with the rename.
TEST(AtomicFile, TemporaryFileIsPrivateWhileTheDataIsWritten) {
  TempDir dir;
  // With a umask of 0 nothing is masked away, so a private temporary file must come from the
  // writer itself.
  UmaskScope mask(0);
  struct Case {
    char const* name;
    std::optional<mode_t> existing;  // none: a new file
    std::optional<mode_t> chosen;
    // This is the chosen mode if there is one, otherwise the existing file's: session.json goes
    // from 0644 to 0600, while shared.md keeps 0644.
    mode_t final_mode;
  } const cases[] = {
      {"private.md", 0600, std::nullopt, 0600},
      {"shared.md", 0644, std::nullopt, 0644},
      {"open.md", 0666, std::nullopt, 0666},
      {"session.json", 0644, 0600, 0600},
      {"new-session.json", std::nullopt, 0600, 0600},
  };
  for (auto const& c : cases) {
    std::string target = dir / c.name;
    if (c.existing) {
      dir.write(c.name, "old");
      ::chmod(target.c_str(), *c.existing);
    }
    // Neither value matches an expected mode, so a hook that was not called makes the checks below
    // fail.
    mode_t while_writing = 07777, before_rename = 07777;
    std::string written;
    AtomicWriteOptions options;
    options.mode = c.chosen;
    // This runs once the data is in the temporary file but before its mode is widened. The next
    // hook runs after that change, just before the rename.
    options.after_write = [&](std::string const& temp) {
      while_writing = mode_of(temp);
      written = read_all(temp);
    };
    options.before_rename = [&](std::string const& temp) { before_rename = mode_of(temp); };
    ASSERT_TRUE(write_file_atomic(target, "private text", options)) << c.name;
    EXPECT_EQ(written, "private text") << c.name;
    EXPECT_EQ(while_writing, 0600u) << c.name;
    EXPECT_EQ(before_rename, c.final_mode) << c.name;
    EXPECT_EQ(mode_of(target), c.final_mode) << c.name;
  }
}

// The temporary name adds 12 bytes to the document's: for long names it is cut, never the document's own.
TEST(AtomicFile, LongNamesCanBeSaved) {
  TempDir dir;
  // The 12 added bytes are two dots, six characters and ".tmp". A 243-byte name therefore just
  // fits the usual limit of 255, 244 bytes is one too many, and 255 is the longest name a document
  // can have. The last name is 253 bytes of mostly two-byte characters, so a cut at an arbitrary
  // byte could split one.
  for (std::string name : {std::string(240, 'a') + ".md", std::string(241, 'b') + ".md", std::string(252, 'c') + ".md",
                           [] {
                             std::string n;
                             for (int i = 0; i < 125; ++i) n += "\xC3\xA9";  // é, two bytes each
                             return n + ".md";
                           }()}) {
    std::string seen;
    AtomicWriteOptions options;
    options.before_rename = [&](std::string const& temp) { seen = temp.substr(temp.rfind('/') + 1); };
    auto written = write_file_atomic(dir / name, "long", options);
    ASSERT_TRUE(written) << name.size() << ": " << written.error().message();
    EXPECT_EQ(read_all(dir / name), "long");
    EXPECT_LE(seen.size(), 255u);
    EXPECT_TRUE(text::is_valid_utf8(seen)) << seen;  // cut between characters
    // Cutting must leave the start recognisable. The first 100 bytes of the accented name are 50
    // whole characters, so the comparison itself splits none.
    EXPECT_TRUE(seen.starts_with("." + name.substr(0, 100))) << seen;
  }
  EXPECT_TRUE(temp_files(dir.path()).empty());

  // Too long for the file itself: the error names the document, not a temporary file.
  std::string too_long = dir / (std::string(253, 'd') + ".md");
  // The name is 253 + 3 = 256 bytes, one more than the file system takes.
  auto refused = write_file_atomic(too_long, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "file operation failed: File name too long (os error 36) at path " + too_long);
}

TEST(AtomicFile, WriteFailureNamesTheDocument) {
  TempDir dir;
  std::string target = dir.write("doc.md", "old");
  // After fork the child has its own copy of memory, so it sends its result back through this
  // pipe.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The limit applies to the process that sets it, so the write happens in a child and the test
  // runner keeps its own limits. The child leaves through _exit, which skips the destructors and
  // exit handlers it inherited from the parent.
  if (child == 0) {
    // A file-size limit makes the data write itself fail, after the temporary file exists.
    ::signal(SIGXFSZ, SIG_IGN);
    // The text is 20 bytes, so it cannot fit in 4. Going over the limit normally kills the process
    // with SIGXFSZ; with that signal ignored the write returns an error that can be reported.
    rlimit limit{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto result = write_file_atomic(target, "more than four bytes");
    std::string message = result ? "written" : result.error().message();
    (void)!::write(pipe_fds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string message;
  char buffer[512];
  // The loop ends when read returns 0, which needs every write end closed. That is why the parent
  // closes its own copy first; otherwise it would wait here for ever.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(message, "file operation failed: File too large (os error 27) at path " + target);
  // The failed write touched the temporary file and not the target, so the old text is still
  // whole.
  EXPECT_EQ(read_all(target), "old");
  EXPECT_TRUE(temp_files(dir.path()).empty());
}

TEST(AtomicFile, TemporaryFileSitsBesideTheTarget) {
  TempDir dir;
  std::string seen;
  AtomicWriteOptions options;
  options.before_rename = [&](std::string const& temp) { seen = temp; };
  ASSERT_TRUE(write_file_atomic(dir / "doc.md", "x", options));
  std::string prefix = dir / ".doc.md.";
  // Being beside the target keeps the rename within one folder. The name is ".doc.md." with 8
  // characters, then 6 letters or digits, then 4 for ".tmp", 18 in all.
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
  // The caller owns this struct, and it has to outlive the write that fills it in.
  options.written = &written;
  ASSERT_TRUE(write_file_atomic(link, "new text", options));
  struct stat now {};
  ASSERT_EQ(::stat(real.c_str(), &now), 0);
  // The write went through a link, and the details reported are those of the real file behind it.
  // The inode and the nanoseconds are compared so that details of the replaced file, or ones taken
  // too early, would not match.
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
  // lstat looks at the link itself. With stat this check would see the regular file behind the
  // link and fail even when the link is intact.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_all(real), "new");
  EXPECT_TRUE(temp_files(dir.path()).empty());
  // Both the link's folder and the real file's folder are searched, since a leftover could be in
  // either.
  EXPECT_TRUE(temp_files(dir / "real").empty());
}

TEST(AtomicFile, FailuresLeaveTargetAndNoTemporaryFile) {
  TempDir dir;
  // A non-empty folder: refused before anything is written.
  dir.write("folder.md/inside", "keep");
  auto folder = write_file_atomic(dir / "folder.md", "x");
  ASSERT_FALSE(folder);
  // This message carries no path, unlike those for errors met while the temporary file is being
  // made or written.
  EXPECT_EQ(folder.error().message(), "file operation failed: Is a directory (os error 21)");
  EXPECT_EQ(read_all(dir / "folder.md/inside"), "keep");

  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0644), 0);
  // A FIFO is refused by its type. Opening one for writing could block until a reader appears, and
  // replacing it would destroy something that is not a document.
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
  // The hook runs after the target has been checked, so the change goes unnoticed until the
  // rename, and a file cannot be renamed over a folder. The writer then has to remove its
  // temporary file itself.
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
    // SIGKILL cannot be caught, so no cleanup code runs. It strikes with the new data fully
    // written but not yet under the target's name.
    options.before_rename = [](std::string const&) { ::raise(SIGKILL); };
    (void)write_file_atomic(target, "new content that never lands", options);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // This confirms that the child died at the hook. A child that finished normally would have
  // replaced the file.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(read_all(target), "old content");
  // The killed writer's temporary file is all that remains, and a later write still succeeds.
  EXPECT_EQ(temp_files(dir.path()).size(), 1u);
  // The leftover does not get in the way, because a new write uses a temporary name of its own.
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
  // The error keeps the plain errno value, so a caller can tell a name that is taken from other
  // failures and try another.
  EXPECT_EQ(again.error().value(), EEXIST);
  EXPECT_EQ(read_all(path), "png");
  // The link points at a file that does not exist. A create that followed it would make
  // elsewhere.png, which the check below rules out.
  dir.link(dir / "elsewhere.png", "dangling.png");
  EXPECT_FALSE(create_file_exclusive(dir / "dangling.png", "x"));  // never follows a planted link
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.png"));

  std::string a = dir.write("a.md", "a");
  std::string b = dir.write("b.md", "b");
  // An ordinary rename would replace b.md without a word; here the existing file makes it fail,
  // and both files stay.
  auto clash = rename_no_replace(a, b);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().message(), "file operation failed: target path already exists");
  EXPECT_EQ(read_all(b), "b");
  ASSERT_TRUE(rename_no_replace(a, dir / "c.md"));
  EXPECT_EQ(read_all(dir / "c.md"), "a");
  EXPECT_FALSE(std::filesystem::exists(a));
}

// A checked target is written where its key says, in the folder its approval saw, whatever is swapped in: a link
// in the folder's place before the write is refused, a link or another folder swapped in while it runs changes
// nothing about where the file lands, and a link or FIFO put at the name meanwhile is never replaced.
TEST(AtomicFile, CheckedTargetLandsInTheCheckedFolderOnly) {
  struct Case {
    char const* name;
    bool swap_before;  // the folder is a link before the write starts
    bool fifo_at_name;  // a FIFO arrives at the name while the data is written
    bool record_folder;  // a save approval's folder; an active document's write has none
    bool ok;
  } const cases[] = {
      {"link before the write", true, false, true, false},
      {"link before the write, no folder recorded", true, false, false, false},
      {"link swapped in while writing", false, false, true, true},
      {"link swapped in while writing, no folder recorded", false, false, false, true},
      {"FIFO put at the name while writing", false, true, true, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string secret = dir.write("secret/keep.md", "secret");
    std::string sub = dir.mkdir("proj/sub");
    // The identity is taken while the path still leads to the real folder, before any swap.
    // Without a recorded folder the writer has just the path to go by.
    CheckedTarget checked{sub + "/new.md", c.record_folder ? folder_identity(sub) : std::nullopt};
    // The real folder stays reachable as sub-moved, and the link is resolved from proj, so it
    // leads to the folder with the secret file. A failed ASSERT inside a lambda leaves the lambda
    // and not the test.
    auto swap = [&] {
      ASSERT_EQ(::rename(sub.c_str(), (sub + "-moved").c_str()), 0);
      ASSERT_EQ(::symlink("../secret", sub.c_str()), 0);
    };
    if (c.swap_before) swap();
    AtomicWriteOptions options;
    options.checked = &checked;
    // When the swap came first, the write is refused before this hook, so the folder is not
    // swapped twice.
    options.after_write = [&](std::string const&) {
      if (c.fifo_at_name) {
        ASSERT_EQ(::mkfifo((sub + "/new.md").c_str(), 0644), 0);
      } else {
        swap();
      }
    };
    auto written = write_file_atomic(sub + "/new.md", "text", options);
    ASSERT_EQ(bool(written), c.ok) << (written ? "" : written.error().message());
    if (c.ok) {
      // The text is found in the folder that was checked, under its new name, and not where the
      // path leads by now.
      EXPECT_EQ(read_all(sub + "-moved/new.md"), "text");
    } else {
      // The two refusals come from different stages: the folder is checked at the start, and the
      // name is checked again after the data has been written.
      EXPECT_EQ(written.error().message(), c.swap_before
                                               ? "linked document must stay inside the current document folder"
                                               : "file operation failed: target path is not a regular file");
    }
    EXPECT_EQ(tolv::testing::read_all(secret), "secret");
    EXPECT_FALSE(std::filesystem::exists(dir / "secret/new.md"));
    EXPECT_TRUE(temp_files(dir / "secret").empty());
  }
}

TEST(AtomicFile, CheckedTargetInAnotherFolderNowIsRefused) {
  TempDir dir;
  std::string sub = dir.mkdir("sub");
  CheckedTarget checked{sub + "/new.md", folder_identity(sub)};
  // The old folder is moved and not deleted, so it keeps its inode and the new folder at the same
  // path cannot be given the same one. The path matches the approval exactly, and the recorded
  // identity alone tells the two apart.
  ASSERT_EQ(::rename(sub.c_str(), (dir / "sub-moved").c_str()), 0);
  dir.mkdir("sub");
  AtomicWriteOptions options;
  options.checked = &checked;
  auto written = write_file_atomic(sub + "/new.md", "text", options);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "linked document must stay inside the current document folder");
  EXPECT_TRUE(std::filesystem::is_empty(sub));
  // Neither the old folder nor the new one receives the document or a temporary file.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "sub-moved"));
}
