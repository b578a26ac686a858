/*
 * Decides which paths a window may open, import, read as an image or save to. resolve_path turns a
 * path into a key; approving stores the key, the checks look it up, and consuming or revoking
 * erases it, so two spellings match when they resolve alike. A window's active document passes the
 * open check without an approval, and the save check when the caller lets it count. Save approvals
 * belong to one window and also record the parent folder's identity, which is compared again at
 * each check.
 */
#include "file_access/path_approvals.hpp"

#include "documents/document_store.hpp"
#include "support/path_keys.hpp"
#include "support/path_parts.hpp"

namespace tolv::file_access {

namespace {

AppResult<void> refused() { return unexpected(AppError::outside_document_folder()); }

// None for a key without a parent folder; the save approval is then recorded without an identity.
std::optional<FolderIdentity> folder_of(std::string const& key) {
  auto parent = parent_folder(key);
  if (!parent || parent->empty()) return std::nullopt;
  return folder_identity(*parent);
}

}  // namespace

PathApprovals::PathApprovals(std::vector<std::string> const& startup_paths) {
  for (auto const& path : startup_paths) approve_open_path(path);
}

void PathApprovals::approve_into(PoisonLock<KeySet>& set, std::string_view path) {
  std::string key = resolve_path(path);
  // The given spelling and the key can have different display texts, so each is remembered, the
  // key before it is moved away below.
  page_paths_.remember(path);
  page_paths_.remember(key);
  set.lock()->insert(std::move(key));
}

void PathApprovals::approve_open_path(std::string_view path) { approve_into(open_, path); }
void PathApprovals::approve_import_path(std::string_view path) { approve_into(import_, path); }
void PathApprovals::approve_image_path(std::string_view path) { approve_into(image_, path); }

void PathApprovals::approve_save_path(std::string_view window, std::string_view path) {
  std::string key = resolve_path(path);
  // Identified before the lock is taken, because this looks at the disk. Approving the same key
  // again overwrites the recorded folder, which renews an approval whose folder was replaced.
  std::optional<FolderIdentity> folder = folder_of(key);
  page_paths_.remember(path);
  page_paths_.remember(key);
  (*save_.lock())[std::string(window)].insert_or_assign(std::move(key), folder);
}

void PathApprovals::consume_open_approval(std::string_view path) { open_.lock()->erase(resolve_path(path)); }
void PathApprovals::consume_import_approval(std::string_view path) { import_.lock()->erase(resolve_path(path)); }
void PathApprovals::consume_image_approval(std::string_view path) { image_.lock()->erase(resolve_path(path)); }

void PathApprovals::consume_save_approval(std::string_view window, std::string_view path) {
  std::string key = resolve_path(path);
  auto save = save_.lock();
  if (auto it = save->find(std::string(window)); it != save->end()) it->second.erase(key);
}

void PathApprovals::revoke_open_approvals(std::vector<std::string> const& paths) {
  // The keys are resolved first; the erasing then runs under one hold, so no open check sees the
  // batch half revoked.
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  for (auto const& path : paths) keys.push_back(resolve_path(path));
  auto open = open_.lock();
  for (auto const& key : keys) open->erase(key);
}

void PathApprovals::revoke_import_approvals(std::vector<std::string> const& paths) {
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  for (auto const& path : paths) keys.push_back(resolve_path(path));
  auto imports = import_.lock();
  for (auto const& key : keys) imports->erase(key);
}

void PathApprovals::set_active_document(std::string_view window, std::optional<std::string> const& snapshot_path) {
  // Without a path, or with one that cannot be normalised, the window keeps its previous active
  // document.
  if (!snapshot_path) return;
  auto normalized = normalize_path(*snapshot_path);
  if (!normalized) return;
  std::string key = resolve_path(*normalized);
  page_paths_.remember(*normalized);
  page_paths_.remember(key);
  (*active_.lock())[std::string(window)] = std::move(key);
}

// Compares plain text, so the caller must pass a key from resolve_path, not a path as given.
bool PathApprovals::is_active_document(std::string_view window, std::string_view path_key) {
  auto active = active_.lock();
  auto it = active->find(std::string(window));
  return it != active->end() && it->second == path_key;
}

std::optional<std::optional<FolderIdentity>> PathApprovals::save_approval(std::string_view key,
                                                                           std::string_view window) {
  std::optional<std::optional<FolderIdentity>> recorded;
  {
    auto save = save_.lock();
    auto it = save->find(std::string(window));
    if (it == save->end()) return std::nullopt;
    auto found = it->second.find(std::string(key));
    if (found == it->second.end()) return std::nullopt;
    // Copied out, because the map may change once this scope releases the lock.
    recorded = found->second;
  }
  // Outside the lock: the folder is looked at on disk.
  if (*recorded && folder_of(std::string(key)) != **recorded) return std::nullopt;
  // The outer value says that an approval exists, the inner one which folder it recorded. An
  // approval without a folder skips the comparison above and returns a filled outer value holding
  // none.
  return recorded;
}

bool PathApprovals::is_save_approved(std::string_view path_key, std::string_view window) {
  return save_approval(path_key, window).has_value();
}

AppResult<CheckedTarget> PathApprovals::check_save_target(std::string_view path, std::string_view window,
                                                          bool active_counts) {
  std::string key = resolve_path(path);
  // The active document passes without an approval, so there is no recorded folder to hand back.
  if (active_counts && is_active_document(window, key)) return CheckedTarget{std::move(key), std::nullopt};
  auto approval = save_approval(key, window);
  if (!approval) return unexpected(AppError::outside_document_folder());
  return CheckedTarget{std::move(key), *approval};
}

AppResult<void> PathApprovals::ensure_open_allowed(std::string_view path, std::string_view window) {
  std::string key = resolve_path(path);
  if (is_active_document(window, key)) return {};
  if (open_.lock()->contains(key)) return {};
  return refused();
}

AppResult<void> PathApprovals::ensure_save_allowed(std::string_view path, std::string_view window) {
  if (auto checked = check_save_target(path, window, true); !checked) return refused();
  return {};
}

AppResult<void> PathApprovals::ensure_image_approved(std::string_view path) {
  std::string key = resolve_path(path);
  // Being the active document does not count here, unlike in the open and save checks.
  if (image_.lock()->contains(key)) return {};
  return refused();
}

AppResult<void> PathApprovals::ensure_import_approved(std::string_view path) {
  std::string key = resolve_path(path);
  if (import_.lock()->contains(key)) return {};
  return refused();
}

AppResult<std::string> PathApprovals::approve_relative_link_target(std::string_view window, std::string_view base_path,
                                                                   std::string_view href) {
  // Links count only from the window's own active document. The resolved target joins the open
  // set, which all windows share; a link that fails to resolve returns its error and approves
  // nothing.
  if (!is_active_document(window, resolve_path(base_path))) return unexpected(AppError::outside_document_folder());
  auto target = documents::resolve_linked_document_path(std::string(base_path), href);
  if (!target) return target;
  approve_open_path(*target);
  return target;
}

std::string PathApprovals::host_path(std::string_view page_path) { return page_paths_.host_path(page_path); }

std::shared_ptr<app_entry::NativeAccess> new_native_access(std::vector<std::string> const& startup_paths) {
  return std::make_shared<PathApprovals>(startup_paths);
}

}  // namespace tolv::file_access
