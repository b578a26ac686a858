#pragma once
// A file browser over real temporary folders: the application data and the Documents folder point into scratch
// folders, and watcher events land in a recorder.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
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
  // Waits up to `wait` until `count` events have come; answers all of them so far.
  std::vector<Event> wait_for(size_t count, std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
    std::unique_lock hold(mutex);
    arrived.wait_for(hold, wait, [&] { return events.size() >= count; });
    return events;
  }
  // What arrives within a quiet period.
  std::vector<Event> settle(std::chrono::milliseconds wait = std::chrono::milliseconds(300)) {
    std::this_thread::sleep_for(wait);
    std::lock_guard hold(mutex);
    return events;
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
  Recorder recorder;
  std::shared_ptr<FileBrowser> browser = std::make_shared<FileBrowser>(FileBrowser::Options{
      recorder.sink(), [this]() -> AppResult<std::string> { return documents.path(); }});
  std::string state_file = data / "com.quorbitlab.tolv/file-browser.json";

  void SetUp() override { ::setenv("XDG_DATA_HOME", data.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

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
