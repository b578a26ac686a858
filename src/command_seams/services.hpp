#pragma once
// The services the command layer calls into: path approvals and the file-browser state (parts of AppState), and
// the command bodies that live in the other areas (documents, file access, settings, AI, updates). Each body is
// reached only through these interfaces, so an area plugs its bodies in without touching the dispatcher.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/ai_records.hpp"
#include "records/document_records.hpp"
#include "records/file_access_records.hpp"
#include "records/json.hpp"
#include "records/record_descriptors.hpp"
#include "records/settings_records.hpp"
#include "support/app_error.hpp"
#include "support/atomic_file.hpp"
#include "support/expected.hpp"

namespace tolv {
class MainThreadQueue;
}

namespace tolv::app_entry {

struct AppState;
class WindowShell;
class EventEmitter;

// Path approvals and each window's active document (src/file_access builds the real one). Every method is safe
// from any thread; each takes the lock of one part for its own duration only, and no method holds two. Every path
// is compared by its key (resolve_path); a miss is always AppError::outside_document_folder() with no detail.
//
// Paths are bytes. The page sees a path as text (display_path: U+FFFD for bytes that are not UTF-8), so every
// path that comes back from the page goes through `host_path` first, and every other method takes those exact
// bytes. A caller uses an approval as: check (ensure_* / is_*), consume, then the file work; checks never consume.
//
// Callers: start-up, drops and second launches approve for opening (drops also for import); pickers approve for
// their one use (approve_open_path, approve_image_path, approve_import_path, approve_save_path for the calling
// window); the file browser and the recent list approve for opening.
class NativeAccess {
 public:
  virtual ~NativeAccess() = default;
  // Inserts the key into the application-wide set (already there: no change).
  virtual void approve_open_path(std::string_view path) = 0;
  virtual void approve_import_path(std::string_view path) = 0;
  // "linked document must stay inside the current document folder" unless the path is the window's active
  // document or approved for opening. Removes nothing.
  virtual AppResult<void> ensure_open_allowed(std::string_view path, std::string_view window) = 0;
  // The operations below default to the safe answer (refuse, not approved, change nothing), so a partial
  // implementation never lets a window reach more than it should.
  virtual void approve_image_path(std::string_view path);
  // Into the calling window's own save set; another window never sees it.
  virtual void approve_save_path(std::string_view window, std::string_view path);
  // Consuming something absent does nothing.
  virtual void consume_open_approval(std::string_view path);
  virtual void consume_import_approval(std::string_view path);
  // The same refusal unless the path is the window's active document or approved for saving by that window.
  virtual AppResult<void> ensure_save_allowed(std::string_view path, std::string_view window);
  virtual bool is_save_approved(std::string_view path_key, std::string_view window);
  // The one check a write goes by: the path's key, refused as above unless it is approved for saving by the window
  // (or, with `active_counts`, is its active document), with the folder its save approval recorded. The write then
  // lands at that key and in that folder, whatever the path text has come to name since.
  virtual AppResult<CheckedTarget> check_save_target(std::string_view path, std::string_view window,
                                                     bool active_counts);
  virtual void consume_save_approval(std::string_view window, std::string_view path);
  virtual AppResult<void> ensure_image_approved(std::string_view path);
  virtual AppResult<void> ensure_import_approved(std::string_view path);
  virtual void consume_image_approval(std::string_view path);
  virtual bool is_active_document(std::string_view window, std::string_view path_key);
  // Records the snapshot's normalised path as the window's active document; no path, or one that does not
  // normalise, changes nothing.
  virtual void set_active_document(std::string_view window, std::optional<std::string> const& snapshot_path);
  // The linked document's normalised path, approved for opening; the base must be the window's active document.
  virtual AppResult<std::string> approve_relative_link_target(std::string_view window, std::string_view base_path,
                                                              std::string_view href) = 0;
  virtual void revoke_open_approvals(std::vector<std::string> const& paths) = 0;
  virtual void revoke_import_approvals(std::vector<std::string> const& paths) = 0;
  // The exact bytes of a path text the page sent back: the bytes of the approved or active path that was shown to
  // the page as this text, or the text itself (also when two such paths share one text: neither is reached).
  virtual std::string host_path(std::string_view page_path);
};

// The per-window file-browser sessions and watchers.
class FileBrowserState {
 public:
  virtual ~FileBrowserState() = default;
  // Ends the window's session and stops its folder watcher; an unknown label changes nothing.
  virtual void release_file_browser_window(std::string_view label) = 0;
};

// What a body gets besides its arguments: the calling window's label, the state and the shell. `windows` and
// `events` are for the main thread only; a body on a worker reaches them through `main_thread`.
struct CommandCall {
  std::string_view window;
  AppState& state;
  WindowShell& windows;
  EventEmitter& events;
  tolv::MainThreadQueue& main_thread;
};

// A body's outcome: the answer as compact JSON text, or the one message text of its failure (an AppError's or a
// ClipboardError's display text, or a body's own sentence).
using BodyResult = Expected<std::string, std::string>;

inline BodyResult body_error(AppError const& error) { return unexpected(error.message()); }
// A body's record (or list, text, optional) written as the answer.
template <class T>
BodyResult json_answer(T const& value) {
  return records::write_json(value);
}
// An AppResult turned into the answer: the value's JSON or the error's display text.
template <class T>
BodyResult json_answer(AppResult<T> const& result) {
  if (!result) return body_error(result.error());
  return records::write_json(*result);
}
// A body with no value answers null.
inline BodyResult json_answer(AppResult<void> const& result) {
  if (!result) return body_error(result.error());
  return std::string("null");
}
// "command `<name>` is not available in this build"
BodyResult not_available(std::string_view command);

// The bodies of the other areas, one method per command. Every default answers that the command is not available
// in this build; an area overrides what it has built. Synchronous bodies run on the main thread (the two network
// waits of the sign-in poll and the status refresh on the blocking pool); asynchronous ones on a worker thread,
// where they may block.
class CommandBodies {
 public:
  virtual ~CommandBodies() = default;

  // Documents and images
  virtual BodyResult open_document(CommandCall const&, std::string const& path);
  virtual BodyResult render_markdown(CommandCall const&, std::string const& source,
                                     std::optional<std::string> const& path);
  virtual BodyResult save_document(CommandCall const&, records::SaveRequest const& request);
  virtual BodyResult stat_document(CommandCall const&, std::string const& path,
                                   std::optional<int64_t> known_modified_at);
  virtual BodyResult insert_image(CommandCall const&, std::string const& document_path, std::string const& image_path,
                                  std::optional<std::string> const& alt_text);
  virtual BodyResult insert_clipboard_image(CommandCall const&, std::string const& document_path,
                                            std::string const& mime, std::string const& data_url);
  virtual BodyResult resolve_local_image_source(CommandCall const&, std::string const& document_path,
                                                std::string const& src);
  virtual BodyResult export_markdown_with_embedded_images(CommandCall const&,
                                                          records::ExportMarkdownRequest const& request);
  virtual BodyResult import_document_as_markdown(CommandCall const&,
                                                 records::ImportDocumentRequest const& request);  // async

  // File browser
  virtual BodyResult initialize_file_browser_root(CommandCall const&,
                                                  std::optional<std::string> const& active_document_path);
  virtual BodyResult list_file_browser_directory(CommandCall const&, std::string const& entry_id);
  virtual BodyResult refresh_file_browser_directory(CommandCall const&, std::string const& directory_id);
  virtual BodyResult go_file_browser_parent(CommandCall const&);
  virtual BodyResult open_file_browser_document(CommandCall const&, std::string const& entry_id);
  virtual BodyResult rename_file_browser_entry(CommandCall const&, std::string const& entry_id,
                                               std::string const& new_name);
  virtual BodyResult create_file_browser_markdown(CommandCall const&, std::string const& directory_id);
  virtual BodyResult delete_file_browser_entry(CommandCall const&, std::string const& entry_id);
  virtual BodyResult pick_file_browser_folder(CommandCall const&);  // async

  // Recent documents
  virtual BodyResult load_recent_documents(CommandCall const&);
  virtual BodyResult record_recent_document(CommandCall const&, records::RecentDocumentInput const& document);
  virtual BodyResult remove_recent_document(CommandCall const&, std::string const& path);
  virtual BodyResult approve_recent_document_open(CommandCall const&, std::string const& path);

  // Settings and fonts
  virtual BodyResult load_settings(CommandCall const&);
  virtual BodyResult save_settings(CommandCall const&, records::AppSettings const& settings);
  virtual BodyResult grant_document_import_consent(CommandCall const&);
  virtual BodyResult list_system_fonts(CommandCall const&);  // async

  // File dialogs (async)
  virtual BodyResult pick_markdown_file(CommandCall const&);
  virtual BodyResult pick_image_file(CommandCall const&);
  virtual BodyResult pick_import_file(CommandCall const&);
  virtual BodyResult pick_save_path(CommandCall const&, std::optional<std::string> const& default_path);
  virtual BodyResult pick_pdf_save_path(CommandCall const&, std::optional<std::string> const& default_path);

  // PDF export (async)
  virtual BodyResult supports_native_pdf_export(CommandCall const&);
  virtual BodyResult export_current_webview_pdf(CommandCall const&, std::string const& path,
                                                records::PdfPrintOptions const& options);

  // Clipboard
  virtual BodyResult read_clipboard_text(CommandCall const&);
  virtual BodyResult read_clipboard_content(CommandCall const&);
  virtual BodyResult write_clipboard_text(CommandCall const&, std::string const& text);
  virtual BodyResult write_clipboard_content(CommandCall const&, records::ClipboardContent const& content);

  // Zarn account and AI
  virtual BodyResult zarn_auth_start(CommandCall const&);
  virtual BodyResult zarn_auth_poll(CommandCall const&, std::string const& code);
  virtual BodyResult zarn_auth_status(CommandCall const&, bool refresh);
  virtual BodyResult zarn_auth_logout(CommandCall const&);
  virtual BodyResult open_zarn_dashboard(CommandCall const&);
  virtual BodyResult ai_edit_markdown(CommandCall const&, records::AiEditRequest const& request);  // async
  virtual BodyResult ai_generate_image(CommandCall const&, std::string const& document_path,
                                       records::AiImageGenerationRequest const& request);  // async
  virtual BodyResult cancel_ai_edit(CommandCall const&, std::string const& request_id);

  // Updates (async)
  virtual BodyResult update_status(CommandCall const&);
  virtual BodyResult install_update_and_restart(CommandCall const&);

  // File association. The status default is a fixed answer: no association support in this build.
  virtual BodyResult markdown_association_status(CommandCall const&);
  virtual BodyResult set_markdown_file_association(CommandCall const&);
  virtual BodyResult open_default_apps_settings(CommandCall const&);
};

}  // namespace tolv::app_entry
