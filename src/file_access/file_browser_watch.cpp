/*
 * Turns inotify records into notices that name the listed folder that changed. Each window has its
 * own watcher with a thread, which maps a record to its folder and calls back; the callback works
 * out the directory id and passes it to the sink, which can queue it for the main thread. One lock
 * guards the map of windows, and each watcher has another for its folders. Destroying a watcher
 * joins its thread, in places while the map lock is held, so a callback must never take that lock.
 */
#include "file_access/file_browser_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>

#include "command_seams/shell_interfaces.hpp"
#include "file_access/file_browser_listing.hpp"
#include "records/record_json.hpp"
#include "support/main_thread.hpp"
#include "support/path_keys.hpp"

namespace tolv::file_access {

namespace {

// Only changes to the set of names are asked for, so writing to a file already listed raises no
// event. IN_ONLYDIR makes the watch fail on anything but a folder, and IN_EXCL_UNLINK silences
// files that are already unlinked but still open.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_EXCL_UNLINK;

bool same_components(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

}  // namespace

// Returns null when the inotify instance, the stop descriptor or the thread cannot be had, and
// leaves nothing open. The thread starts last because run() uses both descriptors at once.
std::unique_ptr<DirectoryWatcher> DirectoryWatcher::create(Callback on_event) {
  int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) return nullptr;
  int stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stop_fd < 0) {
    ::close(inotify_fd);
    return nullptr;
  }
  std::unique_ptr<DirectoryWatcher> watcher(new DirectoryWatcher(inotify_fd, stop_fd, std::move(on_event)));
  try {
    // The raw pointer stays valid when the unique_ptr is moved, since the object itself stays put,
    // and the destructor joins the thread before the object goes.
    watcher->thread_ = std::thread([w = watcher.get()] { w->run(); });
  } catch (...) {
    return nullptr;  // the destructor closes both descriptors; there is no thread to join
  }
  return watcher;
}

DirectoryWatcher::DirectoryWatcher(int inotify_fd, int stop_fd, Callback on_event)
    : inotify_fd_(inotify_fd), stop_fd_(stop_fd), on_event_(std::move(on_event)) {}

// The thread must end before the descriptors are closed, or it could poll a number that has since
// been given to another file. Never destroy a watcher from its own callback: the thread would be
// joining itself.
DirectoryWatcher::~DirectoryWatcher() {
  if (thread_.joinable()) {
    // An eventfd takes eight-byte writes. Nobody reads the counter back, so the signal stays set
    // and is seen even if the thread is not yet waiting in poll.
    uint64_t one = 1;
    while (::write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  ::close(stop_fd_);
  ::close(inotify_fd_);
}

bool DirectoryWatcher::watch(std::string const& folder) {
  if (folder.find('\0') != std::string::npos) return false;
  // Held across both the kernel call and the map entry, so the thread cannot look up a record of
  // the new watch before its folder is known.
  std::lock_guard hold(mutex_);
  int wd = ::inotify_add_watch(inotify_fd_, folder.c_str(), kWatchMask);
  if (wd < 0) return false;
  // Adding the same folder again returns the same descriptor, so this overwrites the entry and
  // does not add a second.
  folders_[wd] = folder;
  return true;
}

void DirectoryWatcher::unwatch(std::string const& folder) {
  std::lock_guard hold(mutex_);
  for (auto it = folders_.begin(); it != folders_.end(); ++it) {
    // The text must match exactly, so callers pass the spelling they gave to watch().
    if (it->second != folder) continue;
    ::inotify_rm_watch(inotify_fd_, it->first);
    // Records already queued for this descriptor now find no folder and are dropped.
    folders_.erase(it);
    return;
  }
}

void DirectoryWatcher::run() {
  // Aligned because records are read in place. The size is far above one record with the longest
  // file name, below which read would fail.
  alignas(inotify_event) char buffer[64 * 1024];
  pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before the inotify side, so a busy folder cannot hold up the stop. Records still
    // queued are left unread.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) {
      if (fds[0].revents) return;  // the instance broke; nothing more will come
      continue;
    }
    ssize_t got = ::read(inotify_fd_, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      auto const* record = reinterpret_cast<inotify_event const*>(buffer + at);
      // Records vary in length: the header is 16 bytes, so two records with 16 name bytes each
      // start at 0 and 32. The position moves on before the record is handled, so each continue
      // below goes to the next one.
      at += static_cast<ssize_t>(sizeof(inotify_event) + record->len);
      WatchEvent event;
      // Must come before the folder lookup, as an overflow record belongs to no watch and would be
      // dropped there.
      if (record->mask & IN_Q_OVERFLOW) {
        event.kind = WatchEvent::Kind::Overflow;
      } else {
        std::string folder;
        {
          // Covers only the lookup, and the folder is copied out. The callback then runs unlocked
          // and cannot block watch() or unwatch().
          std::lock_guard hold(mutex_);
          auto it = folders_.find(record->wd);
          if (it == folders_.end()) continue;
          if (record->mask & IN_IGNORED) {
            folders_.erase(it);  // the folder went away or was unwatched
            continue;
          }
          folder = it->second;
        }
        // A rename inside one folder arrives as two records and so gives two Rename events with
        // one path each.
        if (record->mask & IN_CREATE)
          event.kind = WatchEvent::Kind::Create;
        else if (record->mask & IN_DELETE)
          event.kind = WatchEvent::Kind::Remove;
        else if (record->mask & (IN_MOVED_FROM | IN_MOVED_TO))
          event.kind = WatchEvent::Kind::Rename;
        else
          continue;  // IN_UNMOUNT and the like
        // Without a name the record concerns the watched folder itself, and there is no entry path
        // to build.
        if (record->len == 0) continue;
        event.paths.push_back(join_path(folder, record->name));  // the name is NUL-padded
      }
      try {
        on_event_(event);
      } catch (...) {
        // A callback that fails loses this one event, never the watcher.
      }
    }
  }
}

// The payload is built on the watcher's thread, but the emitter is asked for only when the task
// runs; if there is none by then, the notice is dropped. The queue is held by reference and must
// outlive the sink.
ChangeSink emit_on_main_thread(MainThreadQueue& queue, std::function<app_entry::EventEmitter*()> emitter) {
  return [&queue, emitter = std::move(emitter)](std::string const& label, std::string const& directory_id) {
    std::string payload = records::serialize_file_browser_changed({directory_id});
    queue.post([emitter, label, payload = std::move(payload)] {
      if (app_entry::EventEmitter* events = emitter()) events->emit_to(label, "file_browser_changed", payload);
    });
  };
}

// For "/d/n.md" the id is that of "/d", normalised first so that it equals the id the page got
// with the listing. A path without a parent, or whose parent cannot be normalised, adds nothing,
// and a folder named twice is reported once.
std::vector<std::string> collect_changed_directory_ids(WatchEvent const& event) {
  std::vector<std::string> ids;
  for (auto const& path : event.paths) {
    auto parent = parent_folder(path);
    if (!parent) continue;
    auto folder = normalize_directory_path(*parent);
    if (!folder) continue;
    std::string id = file_browser_directory_id(*folder);
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  }
  return ids;
}

FileBrowserWatchers::FileBrowserWatchers(ChangeSink sink) : sink_(std::move(sink)) {}

// Each watcher's thread is joined here, so no callback runs once the map is empty.
FileBrowserWatchers::~FileBrowserWatchers() {
  auto watchers = watchers_.lock();
  watchers->clear();
}

std::unique_ptr<DirectoryWatcher> FileBrowserWatchers::start(std::string const& label) {
  // The callback's own context: the sink and a copy of the label. It takes no lock and reads no session.
  return DirectoryWatcher::create([sink = sink_, label](WatchEvent const& event) {
    if (event.kind == WatchEvent::Kind::Overflow) return;  // an error report, dropped like every other
    for (auto const& id : collect_changed_directory_ids(event)) sink(label, id);
  });
}

void FileBrowserWatchers::watch_file_browser_root(std::string const& label, std::string const& folder) {
  auto watcher = start(label);
  // The new watcher must already be watching before the old one is touched. On failure the window
  // keeps the watcher and folder list it had.
  if (!watcher || !watcher->watch(folder)) return;
  std::unique_ptr<DirectoryWatcher> old;
  {
    auto watchers = watchers_.lock();
    Watcher& slot = (*watchers)[label];
    old = std::move(slot.watcher);
    slot.watcher = std::move(watcher);
    // The list starts again with the new root alone; folders watched under the earlier root went
    // with the old watcher.
    slot.watched = {folder};
    old.reset();  // joined under the lock: the next change of this window waits for it
  }
}

void FileBrowserWatchers::watch_listed_directory(std::string const& label, std::string const& folder) {
  auto normalized = normalize_directory_path(folder);
  if (!normalized) return;
  {
    auto watchers = watchers_.lock();
    auto it = watchers->find(label);
    if (it != watchers->end() && it->second.watcher) {
      Watcher& w = it->second;
      bool known = std::any_of(w.watched.begin(), w.watched.end(),
                               [&](std::string const& f) { return same_components(f, *normalized); });
      // Recorded only if the watch was accepted, so a folder that failed is tried again when it is
      // next listed.
      if (!known && w.watcher->watch(*normalized)) w.watched.push_back(*normalized);
      return;
    }
  }
  // Called outside the block above because it takes the map lock itself. With no watcher yet, the
  // listed folder becomes the first one watched.
  watch_file_browser_root(label, *normalized);
}

void FileBrowserWatchers::unwatch_file_browser_directory(std::string const& label, std::string const& folder) {
  auto watchers = watchers_.lock();
  auto it = watchers->find(label);
  if (it == watchers->end() || !it->second.watcher) return;
  auto& watched = it->second.watched;
  auto found = std::find_if(watched.begin(), watched.end(),
                            [&](std::string const& f) { return same_components(f, folder); });
  if (found == watched.end()) return;
  // Passes the stored spelling, which the watcher matches exactly, and does so before the erase
  // that would invalidate it.
  it->second.watcher->unwatch(*found);
  watched.erase(found);
}

// After this returns the window's watcher sends nothing more, though notices already queued for
// the main thread may still run. An unknown label changes nothing.
void FileBrowserWatchers::release(std::string const& label) {
  auto watchers = watchers_.lock();
  watchers->erase(label);  // joins the watcher's thread while the lock is held
}

std::vector<std::string> FileBrowserWatchers::watched(std::string const& label) {
  auto watchers = watchers_.lock();
  auto it = watchers->find(label);
  if (it == watchers->end()) return {};
  return it->second.watched;
}

}  // namespace tolv::file_access
