/*
 * Stands in for the window shell, the event channel and the path approvals, all in memory. Window
 * requests become lines of text in call order and emitted events become comparable records, so a
 * test checks behaviour by comparing vectors. The approvals are more than a log: approving,
 * checking and consuming work on real sets whose keys come from resolve_path, and tests also seed
 * and read those sets directly. Only the approvals are guarded by a mutex; the window fake instead
 * notes whether a recorded call came from another thread than the one that built it.
 */
#pragma once
// Fakes of the shell and of the services the command layer calls, recording what they were asked.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app_entry/dispatcher.hpp"
#include "support/path_keys.hpp"
#include "support/tasks.hpp"

namespace tolv::app_entry::testing {

struct FakeWindows final : WindowShell {
  // Tests insert and clear labels here to play a window that is open or closed.
  std::set<std::string, std::less<>> open;
  std::vector<std::string> calls;  // "focus main", "document /x.md", ...
  // Taken at construction, so the thread that builds the fake counts as the main thread.
  std::thread::id main_thread = std::this_thread::get_id();
  bool off_main_call = false;

  // The flag is sticky: one recorded call from another thread leaves it set for the rest of the
  // fake's life.
  void note(std::string call) {
    if (std::this_thread::get_id() != main_thread) off_main_call = true;
    calls.push_back(std::move(call));
  }
  // A query, so it leaves no entry in calls; a test that expects calls to be empty still passes
  // after it.
  bool window_exists(std::string_view label) override { return open.contains(label); }
  void unminimize(std::string_view label) override { note("unminimize " + std::string(label)); }
  void focus(std::string_view label) override { note("focus " + std::string(label)); }
  void set_title(std::string_view label, std::string_view title) override {
    note("title " + std::string(label) + " " + std::string(title));
  }
  void close(std::string_view label) override { note("close " + std::string(label)); }
  // The one creation that also changes open: window_exists("main") is true afterwards, while
  // document and untitled windows are merely recorded.
  Expected<void, std::string> create_main_window(std::optional<std::string> const&) override {
    note("main");
    open.insert("main");
    return {};
  }
  void create_untitled_window() override { note("untitled"); }
  void create_document_window(std::string_view path) override { note("document " + std::string(path)); }
  void show_settings_window(std::optional<std::string> const& section) override {
    note("settings " + section.value_or("<none>"));
  }
  void resize_window_for_document_width(std::string_view label, std::string_view width) override {
    note("resize " + std::string(label) + " " + std::string(width));
  }
};

struct FakeEvents final : EventEmitter {
  struct Sent {
    std::string to, event, payload;
    // Lets a test compare the whole sent vector, and so order and count too, in a single
    // expectation.
    bool operator==(Sent const&) const = default;
  };
  std::vector<Sent> sent;
  void emit_to(std::string_view label, std::string_view event, std::string_view payload) override {
    sent.push_back({std::string(label), std::string(event), std::string(payload)});
  }
  void emit_all(std::string_view event, std::string_view payload) override {
    // The star takes the place of a label, so a broadcast cannot pass for an event sent to one
    // window.
    sent.push_back({"*", std::string(event), std::string(payload)});
  }
};

// Approvals by path key, and active documents per window.
struct FakeNativeAccess final : NativeAccess {
  // Not recursive: a method that holds it must let go before calling another method that locks.
  std::mutex mutex;
  std::set<std::string> open_approved, import_approved;
  std::map<std::string, std::string, std::less<>> active;  // window -> key
  // Paths as they were passed in, in order and with repeats, not turned into keys.
  std::vector<std::string> revoked_open, revoked_import;
  std::map<std::string, std::string, std::less<>> page_forms;  // page text -> path bytes

  std::string host_path(std::string_view page_path) override {
    std::lock_guard hold(mutex);
    auto it = page_forms.find(page_path);
    // Text without an entry comes back unchanged, so a test needs page_forms just for names whose
    // page text differs from the bytes on disk.
    return it == page_forms.end() ? std::string(page_path) : it->second;
  }

  void approve_open_path(std::string_view path) override {
    std::lock_guard hold(mutex);
    open_approved.insert(resolve_path(path));
  }
  void approve_import_path(std::string_view path) override {
    std::lock_guard hold(mutex);
    import_approved.insert(resolve_path(path));
  }
  // Passes for the window's own active document or for an approved key. The check uses nothing up;
  // an approval stays until consume_open_approval.
  AppResult<void> ensure_open_allowed(std::string_view path, std::string_view window) override {
    std::lock_guard hold(mutex);
    std::string key = resolve_path(path);
    auto it = active.find(window);
    if ((it != active.end() && it->second == key) || open_approved.contains(key)) return {};
    return unexpected(AppError::outside_document_folder());
  }
  AppResult<std::string> approve_relative_link_target(std::string_view window, std::string_view base,
                                                      std::string_view href) override {
    {
      std::lock_guard hold(mutex);
      auto it = active.find(window);
      if (it == active.end() || it->second != resolve_path(base))
        return unexpected(AppError::outside_document_folder());
    }
    // An empty link or a bare fragment such as "#top" names no other document.
    if (href.empty() || href.front() == '#') return unexpected(AppError::missing_document_path());
    std::string base_s(base);
    // Keeps the base up to and including its last slash: "/d/a.md" with "b.md" gives "/d/b.md".
    // Without a slash, rfind returns npos, adding 1 wraps to 0, and the target is the link alone.
    std::string target = base_s.substr(0, base_s.rfind('/') + 1) + std::string(href);
    approve_open_path(target);
    return target;
  }
  std::map<std::string, std::set<std::string>, std::less<>> save_approved;  // window -> keys
  std::set<std::string> image_approved;

  void consume_open_approval(std::string_view path) override {
    std::lock_guard hold(mutex);
    open_approved.erase(resolve_path(path));
  }
  AppResult<void> ensure_save_allowed(std::string_view path, std::string_view window) override {
    // No lock is taken here because both helpers below lock for themselves.
    std::string key = resolve_path(path);
    if (is_active_document(window, key) || is_save_approved(key, window)) return {};
    return unexpected(AppError::outside_document_folder());
  }
  // Takes a finished key, unlike ensure_save_allowed, which resolves the path first.
  bool is_save_approved(std::string_view key, std::string_view window) override {
    std::lock_guard hold(mutex);
    auto it = save_approved.find(window);
    return it != save_approved.end() && it->second.contains(std::string(key));
  }
  void consume_save_approval(std::string_view window, std::string_view path) override {
    std::lock_guard hold(mutex);
    // Save approvals belong to a window, so the same file approved for another window stays
    // approved there.
    if (auto it = save_approved.find(window); it != save_approved.end()) it->second.erase(resolve_path(path));
  }
  AppResult<void> ensure_image_approved(std::string_view path) override {
    std::lock_guard hold(mutex);
    if (image_approved.contains(resolve_path(path))) return {};
    return unexpected(AppError::outside_document_folder());
  }
  void consume_image_approval(std::string_view path) override {
    std::lock_guard hold(mutex);
    image_approved.erase(resolve_path(path));
  }
  bool is_active_document(std::string_view window, std::string_view key) override {
    std::lock_guard hold(mutex);
    auto it = active.find(window);
    return it != active.end() && it->second == key;
  }
  void set_active_document(std::string_view window, std::optional<std::string> const& path) override {
    // No path, or one that cannot be normalized, leaves the window's previous entry in place.
    if (!path) return;
    auto normalized = normalize_path(*path);
    if (!normalized) return;
    std::lock_guard hold(mutex);
    active[std::string(window)] = resolve_path(*normalized);
  }
  // Just records the request; open_approved keeps its entries, so a test looks at revoked_open to
  // see a revocation.
  void revoke_open_approvals(std::vector<std::string> const& paths) override {
    std::lock_guard hold(mutex);
    revoked_open.insert(revoked_open.end(), paths.begin(), paths.end());
  }
  void revoke_import_approvals(std::vector<std::string> const& paths) override {
    std::lock_guard hold(mutex);
    revoked_import.insert(revoked_import.end(), paths.begin(), paths.end());
  }
};

// Runs every task at once on the calling thread: the answer still goes through the main-thread queue.
inline TaskRunners inline_runners() {
  auto run = [](std::function<void()> job) { job(); };
  return {run, run};
}

}  // namespace tolv::app_entry::testing
