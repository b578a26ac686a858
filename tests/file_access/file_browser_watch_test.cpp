// Change watching with real inotify: another process changes the folders, and only the owning window hears of it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include "file_access/browser_fixture.hpp"
#include "support/path_keys.hpp"

namespace tolv::file_access {
namespace {

using testing::BrowserFixture;
using testing::quoted;
using testing::Recorder;
using testing::run_elsewhere;
using Event = Recorder::Event;
namespace fs = std::filesystem;

using Watching = BrowserFixture;

size_t count_in(char const* folder) {
  size_t n = 0;
  DIR* dir = ::opendir(folder);
  while (dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
  ::closedir(dir);
  return n;
}

TEST_F(Watching, ChangesFromAnotherProcessReachTheOwningWindowOnly) {
  std::string rootid = file_browser_directory_id(root.path());
  root.write("listed.md", "x");
  mkdir("sub");
  mkdir("sub/mark");
  // Each window also watches a folder of marks: what it heard before a mark is all the change gave it.
  std::string marks1 = mkdir("mark");
  auto w1 = browser->set_file_browser_root("w1", root.path());
  ASSERT_TRUE(w1);
  auto mark1 = browser->open_file_browser_directory("w1", id_of(*w1, "mark"));
  ASSERT_TRUE(mark1);
  struct Case {
    std::string name, command;
    std::vector<Event> expected;
  } cases[] = {
      {"create", "touch " + quoted(root / "new.md"), {{"w1", rootid}}},
      {"write to a listed file", "echo more >> " + quoted(root / "listed.md"), {}},
      {"rename", "mv " + quoted(root / "new.md") + " " + quoted(root / "moved.md"), {{"w1", rootid}, {"w1", rootid}}},
      {"remove", "rm " + quoted(root / "moved.md"), {{"w1", rootid}}},
      {"change in an unlisted sub-folder", "touch " + quoted(root / "sub/x.md"), {}},
  };
  for (auto const& c : cases) {
    recorder.clear();
    ASSERT_EQ(run_elsewhere(c.command), 0) << c.name;
    EXPECT_EQ(heard_before_mark("w1", marks1, mark1->id), c.expected) << c.name;
  }

  // Listed by entry id, the sub-folder is watched too; a second window on the same folder hears only its own.
  auto sub = browser->open_file_browser_directory("w1", id_of(*w1, "sub"));
  ASSERT_TRUE(sub);
  auto w2 = browser->set_file_browser_root("w2", root / "sub");
  ASSERT_TRUE(w2);
  auto mark2 = browser->open_file_browser_directory("w2", id_of(*w2, "mark"));
  ASSERT_TRUE(mark2);
  recorder.clear();
  ASSERT_EQ(run_elsewhere("touch " + quoted(root / "sub/y.md")), 0);
  EXPECT_EQ(heard_before_mark("w1", marks1, mark1->id), (std::vector<Event>{{"w1", sub->id}}));
  EXPECT_EQ(heard_before_mark("w2", root / "sub/mark", mark2->id), (std::vector<Event>{{"w2", sub->id}}));

  // A watched sub-folder removed: the parent's id. The files inside go first, so the folder's own id may come
  // before it, depending on when the watcher reads; no other window hears anything.
  browser->release_file_browser_window("w2");
  recorder.clear();
  ASSERT_EQ(run_elsewhere("rm -r " + quoted(root / "sub")), 0);
  auto got = heard_before_mark("w1", marks1, mark1->id);
  EXPECT_NE(std::find(got.begin(), got.end(), Event{"w1", rootid}), got.end());
  for (auto const& e : got) EXPECT_TRUE(e == (Event{"w1", rootid}) || e == (Event{"w1", sub->id})) << e.label << " " << e.directory_id;
}

TEST_F(Watching, ANewRootForgetsOldSubFoldersAndAReleasedWindowHearsNothing) {
  mkdir("a/inner/mark");
  auto w1 = browser->set_file_browser_root("w1", root.path());
  ASSERT_TRUE(browser->open_file_browser_directory("w1", id_of(*w1, "a")));
  EXPECT_EQ(browser->watchers().watched("w1"), (std::vector<std::string>{root.path(), root / "a"}));
  auto inner = browser->set_file_browser_root("w1", root / "a/inner");
  ASSERT_TRUE(inner);
  EXPECT_EQ(browser->watchers().watched("w1"), (std::vector<std::string>{root / "a/inner"}));
  auto mark = browser->open_file_browser_directory("w1", id_of(*inner, "mark"));
  ASSERT_TRUE(mark);
  recorder.clear();
  ASSERT_EQ(run_elsewhere("touch " + quoted(root / "a/x.md") + " " + quoted(root / "y.md")), 0);
  EXPECT_TRUE(heard_before_mark("w1", root / "a/inner/mark", mark->id).empty());

  ASSERT_EQ(run_elsewhere("touch " + quoted(root / "a/inner/z.md")), 0);
  EXPECT_EQ(heard_before_mark("w1", root / "a/inner/mark", mark->id), (std::vector<Event>{{"w1", inner->id}}));
  browser->release_file_browser_window("w1");
  EXPECT_TRUE(browser->watchers().watched("w1").empty());
  // Another window on the same folder hears the next change; the released one, on a thread that ended with it,
  // does not.
  auto w2 = browser->set_file_browser_root("w2", root / "a/inner");
  ASSERT_TRUE(w2);
  recorder.clear();
  ASSERT_EQ(run_elsewhere("touch " + quoted(root / "a/inner/after.md")), 0);
  EXPECT_TRUE(recorder.before({"w2", w2->id}).empty());
  EXPECT_TRUE(recorder.heard("w1").empty());
}

TEST_F(Watching, RenamedOrDeletedFoldersLeaveTheWatchedSet) {
  mkdir("one");
  mkdir("two");
  auto w1 = browser->set_file_browser_root("w1", root.path());
  ASSERT_TRUE(browser->open_file_browser_directory("w1", id_of(*w1, "one")));
  ASSERT_TRUE(browser->open_file_browser_directory("w1", id_of(*w1, "two")));
  ASSERT_TRUE(browser->rename_file_browser_path("w1", id_of(*w1, "one"), "uno"));
  ASSERT_TRUE(browser->delete_file_browser_path("w1", id_of(*w1, "two")));
  EXPECT_EQ(browser->watchers().watched("w1"), (std::vector<std::string>{root.path()}));
}

size_t open_fds() { return count_in("/proc/self/fd"); }
size_t threads() { return count_in("/proc/self/task"); }

TEST_F(Watching, AHundredWindowsLeaveNoThreadOrDescriptorBehind) {
  mkdir("sub");
  size_t fds_before = open_fds(), threads_before = threads();
  // Ten at a time: the per-user inotify instances are shared with every other program of the user.
  for (int round = 0; round < 10; ++round) {
    for (int w = 0; w < 10; ++w) {
      std::string label = "w" + std::to_string(w);
      auto listing = browser->set_file_browser_root(label, root.path());
      ASSERT_TRUE(listing);
      ASSERT_TRUE(browser->open_file_browser_directory(label, id_of(*listing, "sub")));
      if (w % 2) ASSERT_TRUE(browser->set_file_browser_root(label, root / "sub"));  // a replaced watcher
    }
    EXPECT_GE(threads(), threads_before + 10);
    ASSERT_EQ(run_elsewhere("touch " + quoted(root / "sub/t.md") + " && rm " + quoted(root / "sub/t.md")), 0);
    for (int w = 0; w < 10; ++w) browser->release_file_browser_window("w" + std::to_string(w));
  }
  EXPECT_EQ(open_fds(), fds_before);
  EXPECT_EQ(threads(), threads_before);
}

TEST_F(Watching, WithoutInotifyTheBrowserStillWorks) {
  // In a child, so that lowering the descriptor limit touches nothing else: no instance can be made.
  root.write("a.md", "x");
  auto without_descriptors = [&] {
    // Every number below the highest open one taken, then room for one more descriptor at a time: enough to list
    // and to write the state file, too few for an inotify instance and its eventfd.
    int highest = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    while (dirent* e = ::readdir(fds)) highest = std::max(highest, std::atoi(e->d_name));
    ::closedir(fds);
    for (int fd = 0; fd <= highest; ++fd)
      if (::fcntl(fd, F_GETFD) < 0) ::dup2(0, fd);
    rlimit limit{};
    limit.rlim_cur = static_cast<rlim_t>(highest) + 2;
    limit.rlim_max = limit.rlim_cur + 64;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    auto listing = browser->set_file_browser_root("w1", root.path());
    bool ok = listing && listing->entries.size() == 1 && browser->watchers().watched("w1").empty() &&
              browser->refresh_file_browser_directory("w1", listing->id);
    std::_Exit(ok ? 0 : 1);
  };
  pid_t child = ::fork();
  if (child == 0) without_descriptors();
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(Watching, AFolderThatCannotBeWatchedIsListedAnyway) {
  mkdir("sub");
  auto w1 = browser->set_file_browser_root("w1", root.path());
  // Gone between the listing and the watch: the watch fails, the set stays, nothing breaks.
  fs::remove(root / "sub");
  browser->watchers().watch_listed_directory("w1", root / "sub");
  EXPECT_EQ(browser->watchers().watched("w1"), (std::vector<std::string>{root.path()}));
  EXPECT_TRUE(browser->refresh_file_browser_directory("w1", w1->id));
}

TEST(WatchEvents, EachPathGivesItsNormalisedParentOnce) {
  tolv::testing::TempDir dir;
  std::filesystem::create_directories(dir / "a");
  WatchEvent both{WatchEvent::Kind::Rename, {dir / "a/x.md", dir / "a/./y.md", dir / "gone/z.md", "/"}};
  EXPECT_EQ(collect_changed_directory_ids(both), (std::vector<std::string>{file_browser_directory_id(dir / "a")}));
}

}  // namespace
}  // namespace tolv::file_access
