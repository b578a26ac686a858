#pragma once
// The fixed table of the application's commands: names, modes and the order in which each reads its inputs.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tolv::app_entry {

enum class CommandMode : uint8_t { Sync, Async };

// Where a command's body runs: synchronous ones on the main thread, except the two that wait on the network,
// which keep their synchronous reading and answers but wait on the blocking pool so no window freezes, and
// render_markdown, which is pure but takes about half a second on a 1 MiB document and runs on the worker pool.
// The pickers wait for the user and the clipboard reads for another program, so they wait on the blocking pool
// and never hold a worker or the main loop; the clipboard writes stay on the main thread, in the page's order.
// The two PDF commands wait up to minutes for the webview and run on the blocking pool.
enum class CommandThread : uint8_t { Main, Worker, Blocking };

enum class CommandId : uint8_t {
  startup_paths, take_open_document_requests, discard_open_document_request,
  open_document, render_markdown, save_document, stat_document, is_active_document, take_unsaved_text, insert_image,
  insert_clipboard_image,
  resolve_local_image_source, export_markdown_with_embedded_images, import_document_as_markdown,
  revoke_open_paths, revoke_import_paths,
  initialize_file_browser_root, list_file_browser_directory, refresh_file_browser_directory, go_file_browser_parent,
  open_file_browser_document, rename_file_browser_entry, create_file_browser_markdown, delete_file_browser_entry,
  pick_file_browser_folder,
  load_recent_documents, record_recent_document, remove_recent_document, approve_recent_document_open,
  load_settings, save_settings, grant_document_import_consent, list_system_fonts,
  open_empty_window, open_document_window, open_relative_document_window, resolve_relative_markdown_link,
  open_settings_window, resize_current_document_window_for_width,
  pick_markdown_file, pick_image_file, pick_import_file, pick_save_path, pick_pdf_save_path,
  supports_native_pdf_export, export_current_webview_pdf, print_current_webview,
  read_clipboard_text, read_clipboard_content, write_clipboard_text, write_clipboard_content,
  zarn_auth_start, zarn_auth_poll, zarn_auth_status, zarn_auth_logout, open_zarn_dashboard, ai_edit_markdown,
  ai_generate_image, cancel_ai_edit,
  update_status, install_update_and_restart,
  markdown_association_status, set_markdown_file_association, open_default_apps_settings,
};

inline constexpr size_t kCommandCount = 64;

struct CommandRow {
  std::string_view name;
  CommandId id;
  CommandMode mode;
  CommandThread thread;
  // The named arguments in reading order, as the page sends them (for tests and tools; the hidden inputs window,
  // app and state never fail and are not listed).
  std::array<std::string_view, 3> keys;
};

// The rows in table order.
std::span<CommandRow const> command_table();
// Exact, byte-for-byte match; null for any other name. Does not allocate.
CommandRow const* find_command(std::string_view name);

}  // namespace tolv::app_entry
