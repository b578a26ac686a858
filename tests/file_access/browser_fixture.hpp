#pragma once
// A file browser over real temporary folders: the application data and the Documents folder point into scratch
// folders, and watcher events land in a recorder.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "asset_resolver/fs_fixture.hpp"
#include "file_access/file_browser.hpp"

extern char** environ;

namespace tolv::file_access::testing {

// Events as the watchers' threads deliver them.
struct Recorder {
  struct Event {
    std::string label, directory_id;
    bool operator==(Event const&) const = default;
    friend void PrintTo(Event const& e, std::ostream* out) { *out << e.label << ":" << e.directory_id; }
  };
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Event> events;

  ChangeSink sink() {
    return [this](std::string const& label, std::string const& id) {
      std::lock_guard hold(mutex);
      events.push_back({label, id});
      arrived.notify_all();
    };
  }
  // Waits until `marker` has come; takes what its window heard up to it and answers what came before it. A
  // watcher hands its events on in the order inotify gave them, so nothing it saw before the marker's change is
  // still on its way. The bound only stops a hung run.
  std::vector<Event> before(Event const& marker) {
    std::unique_lock hold(mutex);
    auto found = [&] { return std::find(events.begin(), events.end(), marker) != events.end(); };
    if (!arrived.wait_for(hold, std::chrono::seconds(60), found)) ADD_FAILURE() << "no mark for " << marker.label;
    std::vector<Event> out, rest;
    bool seen = false;
    for (auto const& e : events) {
      if (seen || e.label != marker.label) rest.push_back(e);
      else if (e == marker) seen = true;
      else out.push_back(e);
    }
    events = std::move(rest);
    return out;
  }
  // What window `label` has heard so far.
  std::vector<Event> heard(std::string const& label) {
    std::lock_guard hold(mutex);
    std::vector<Event> out;
    for (auto const& e : events)
      if (e.label == label) out.push_back(e);
    return out;
  }
  void clear() {
    std::lock_guard hold(mutex);
    events.clear();
  }
};

// Runs a shell command in a process of its own and waits for it: the changes a watcher sees come from outside.
inline int run_elsewhere(std::string const& command) {
  char const* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A single-quoted shell word.
inline std::string quoted(std::string const& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct BrowserFixture : ::testing::Test {
  tolv::testing::TempDir data, documents, root;
  int marks = 0;
  Recorder recorder;
  std::shared_ptr<FileBrowser> browser = std::make_shared<FileBrowser>(FileBrowser::Options{
      recorder.sink(), [this]() -> AppResult<std::string> { return documents.path(); }});
  std::string state_file = data / "com.quorbitlab.tolv/file-browser.json";

  void SetUp() override { ::setenv("XDG_DATA_HOME", data.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

  // A new file in `folder`, which window `label` watches as `id`; answers what that window heard before it.
  std::vector<Recorder::Event> heard_before_mark(std::string const& label, std::string const& folder,
                                                 std::string const& id) {
    EXPECT_EQ(run_elsewhere("touch " + quoted(folder + "/mark-" + std::to_string(++marks))), 0);
    return recorder.before({label, id});
  }

  std::string mkdir(std::string const& rel) {
    std::string full = root / rel;
    std::filesystem::create_directories(full);
    return full;
  }
  // The id of the named entry in a listing ("" when absent).
  static std::string id_of(records::FileBrowserDirectory const& listing, std::string const& name) {
    for (auto const& e : listing.entries)
      if (e.name == name) return e.id;
    return "";
  }
  static std::vector<std::string> names(records::FileBrowserDirectory const& listing) {
    std::vector<std::string> out;
    for (auto const& e : listing.entries) out.push_back(e.name);
    return out;
  }
};

}  // namespace tolv::file_access::testing
