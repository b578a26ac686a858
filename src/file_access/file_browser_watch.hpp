#pragma once
// Change watching for the file browser: each window owns one inotify watcher on its root and on the sub-folders it
// opened, each without its sub-folders. A created, removed or renamed entry in a watched folder reaches that window
// alone as "file_browser_changed" with the folder's directory id; the page then refreshes the folder.
//
// A watcher is an inotify instance, an eventfd that stops it, and one thread polling both. Dropping a watcher
// signals the eventfd and joins the thread, so no thread or descriptor outlives it. Failures (no more inotify
// instances or watches, a folder gone) are dropped: the browser keeps working without events for that folder.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "support/poison_lock.hpp"

namespace tolv {
class MainThreadQueue;
}
namespace tolv::app_entry {
class EventEmitter;
}

namespace tolv::file_access {

// One change the kernel reported: what happened and the path of the entry, its watched folder joined with its
// name. `overflow` marks the kernel's lost-events notice, which carries no path.
struct WatchEvent {
  enum class Kind { Create, Remove, Rename, Overflow };
  Kind kind = Kind::Create;
  std::vector<std::string> paths;
};

// An inotify instance with a thread of its own that calls `on_event` for each kept record (create, delete, either
// half of a rename; never writes or attribute changes). Safe to watch and unwatch from any thread.
class DirectoryWatcher {
 public:
  using Callback = std::function<void(WatchEvent const&)>;
  // None when the instance, the eventfd or the thread cannot be made (the per-user inotify limit, say).
  static std::unique_ptr<DirectoryWatcher> create(Callback on_event);
  ~DirectoryWatcher();
  DirectoryWatcher(DirectoryWatcher const&) = delete;
  DirectoryWatcher& operator=(DirectoryWatcher const&) = delete;

  // The folder itself, not its sub-folders. False when the kernel refuses (not a folder, gone, the watch limit).
  bool watch(std::string const& folder);
  void unwatch(std::string const& folder);

 private:
  DirectoryWatcher(int inotify_fd, int stop_fd, Callback on_event);
  void run();

  int inotify_fd_;
  int stop_fd_;
  Callback on_event_;
  std::mutex mutex_;                              // the thread and the callers share the map
  std::unordered_map<int, std::string> folders_;  // watch descriptor -> folder
  std::thread thread_;
};

// Receives each change on a watcher's own thread. It must hand the change on without waiting: the main thread may
// be joining that very watcher while it holds the watchers lock.
using ChangeSink = std::function<void(std::string const& label, std::string const& directory_id)>;

// The program's sink: the emit of "file_browser_changed" {directory_id} posted to the main thread, where it goes
// to the label's window only. `emitter` is read there (none: the event is dropped).
ChangeSink emit_on_main_thread(MainThreadQueue& queue, std::function<app_entry::EventEmitter*()> emitter);

// The directory ids one event names: each path's parent folder, normalised, once per event. Paths whose parent is
// gone give nothing.
std::vector<std::string> collect_changed_directory_ids(WatchEvent const& event);

// The watchers map: label -> the window's watcher and the folders it watches. Never held with the sessions lock.
class FileBrowserWatchers {
 public:
  explicit FileBrowserWatchers(ChangeSink sink);
  ~FileBrowserWatchers();  // drops every watcher

  // A new watcher on the folder alone replaces the window's old one. When the new one cannot start, the old stays.
  void watch_file_browser_root(std::string const& label, std::string const& folder);
  // Adds a listed sub-folder to the window's watcher (a window without one gets a watcher on this folder).
  void watch_listed_directory(std::string const& label, std::string const& folder);
  // After a folder was renamed or deleted; a folder not watched is left alone.
  void unwatch_file_browser_directory(std::string const& label, std::string const& folder);
  // The window is gone: its watcher is dropped (its thread joined) under the lock.
  void release(std::string const& label);

  // The folders the window's watcher watches, in the order added (empty without a watcher).
  std::vector<std::string> watched(std::string const& label);

 private:
  struct Watcher {
    std::unique_ptr<DirectoryWatcher> watcher;
    std::vector<std::string> watched;
  };
  std::unique_ptr<DirectoryWatcher> start(std::string const& label);

  ChangeSink sink_;
  PoisonLock<std::unordered_map<std::string, Watcher>> watchers_{"file browser watchers mutex poisoned",
                                                                  PoisonPolicy::EndProcess};
};

}  // namespace tolv::file_access
