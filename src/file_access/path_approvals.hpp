#pragma once
// The path approvals: what a page may open, import, read as an image or save to, and each window's active
// document (the one it last opened or saved). Only something the user did outside the page approves a path; the
// page can ask for any path it likes and gets the one refusal for all the others.
//
// Five parts, each behind a lock of its own, none held together with another: active documents (label -> key),
// approved open, import and image paths (application-wide sets of keys), approved save paths (label -> keys, each
// with the identity of its folder at approval, so that a folder replaced since is no longer the approved one). Keys are built before a lock is taken, so a slow file system never holds up the other windows. Nothing
// expires and closing a window changes nothing: a window opened again with the same label finds its active
// document and its unused save approvals. A holder that fails inside a lock ends the process with that part's
// message on the next use.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "command_seams/services.hpp"
#include "file_access/page_paths.hpp"
#include "support/poison_lock.hpp"

namespace tolv::file_access {

class PathApprovals final : public app_entry::NativeAccess {
 public:
  // The start-up documents are approved for opening; everything else starts empty.
  explicit PathApprovals(std::vector<std::string> const& startup_paths);

  void approve_open_path(std::string_view path) override;
  void approve_import_path(std::string_view path) override;
  void approve_image_path(std::string_view path) override;
  void approve_save_path(std::string_view window, std::string_view path) override;

  void consume_open_approval(std::string_view path) override;
  void consume_import_approval(std::string_view path) override;
  void consume_image_approval(std::string_view path) override;
  void consume_save_approval(std::string_view window, std::string_view path) override;
  void revoke_open_approvals(std::vector<std::string> const& paths) override;
  void revoke_import_approvals(std::vector<std::string> const& paths) override;

  void set_active_document(std::string_view window, std::optional<std::string> const& snapshot_path) override;
  bool is_active_document(std::string_view window, std::string_view path_key) override;
  bool is_save_approved(std::string_view path_key, std::string_view window) override;
  AppResult<CheckedTarget> check_save_target(std::string_view path, std::string_view window,
                                             bool active_counts) override;

  AppResult<void> ensure_open_allowed(std::string_view path, std::string_view window) override;
  AppResult<void> ensure_save_allowed(std::string_view path, std::string_view window) override;
  AppResult<void> ensure_image_approved(std::string_view path) override;
  AppResult<void> ensure_import_approved(std::string_view path) override;

  AppResult<std::string> approve_relative_link_target(std::string_view window, std::string_view base_path,
                                                      std::string_view href) override;

  std::string host_path(std::string_view page_path) override;

 private:
  using KeySet = std::unordered_set<std::string>;
  // A save approval: the key, and the folder it was given for when that folder existed.
  using SaveSet = std::unordered_map<std::string, std::optional<FolderIdentity>>;
  void approve_into(PoisonLock<KeySet>& set, std::string_view path);
  // The folder the window's save approval of the key recorded; none when there is no such approval, or when its
  // folder has since been replaced by another (a link or a mount included).
  std::optional<std::optional<FolderIdentity>> save_approval(std::string_view key, std::string_view window);

  PoisonLock<std::unordered_map<std::string, std::string>> active_{"active document path mutex poisoned",
                                                                   PoisonPolicy::EndProcess};
  PoisonLock<KeySet> open_{"approved open path mutex poisoned", PoisonPolicy::EndProcess};
  PoisonLock<KeySet> import_{"approved import path mutex poisoned", PoisonPolicy::EndProcess};
  PoisonLock<KeySet> image_{"approved image path mutex poisoned", PoisonPolicy::EndProcess};
  PoisonLock<std::unordered_map<std::string, SaveSet>> save_{"approved save path mutex poisoned",
                                                            PoisonPolicy::EndProcess};
  PagePaths page_paths_;
};

// The approvals of a run, built once at start-up from the normalised start-up document paths.
std::shared_ptr<app_entry::NativeAccess> new_native_access(std::vector<std::string> const& startup_paths);

}  // namespace tolv::file_access
