/*
 * Keeps the fixed list of commands and finds one by name. Each row ties the name used in a message
 * to its id, its mode, its thread and its argument keys, so how a command is run is data here and
 * not code. Lookups go through a second, name-sorted list of pointers, built once, while the table
 * itself keeps its written order for callers that walk it.
 */
#include "app_entry/command_table.hpp"

#include <algorithm>

namespace tolv::app_entry {

namespace {

using M = CommandMode;
using T = CommandThread;
using I = CommandId;

// Mode and thread are separate choices and neither follows from the other: render_markdown is Sync
// but on Worker, and read_clipboard_text is Sync but on Blocking. The last column lists the
// argument keys as spelled in the JSON object, so stat_document reads "path" and
// "knownModifiedAt"; empty braces mean no arguments. The array's size is kCommandCount, which must
// change with the rows: one row too many does not compile, while one too few compiles and leaves
// an empty-named row at the end.
constexpr std::array<CommandRow, kCommandCount> kTable{{
    {"startup_paths", I::startup_paths, M::Sync, T::Main, {}},
    {"take_open_document_requests", I::take_open_document_requests, M::Sync, T::Main, {}},
    {"discard_open_document_request", I::discard_open_document_request, M::Sync, T::Main, {"id"}},
    {"open_document", I::open_document, M::Sync, T::Main, {"path"}},
    {"render_markdown", I::render_markdown, M::Sync, T::Worker, {"source", "path"}},
    {"save_document", I::save_document, M::Sync, T::Main, {"request"}},
    {"stat_document", I::stat_document, M::Sync, T::Main, {"path", "knownModifiedAt"}},
    {"is_active_document", I::is_active_document, M::Sync, T::Main, {"path"}},
    {"take_unsaved_text", I::take_unsaved_text, M::Sync, T::Main, {}},
    {"insert_image", I::insert_image, M::Sync, T::Main, {"documentPath", "imagePath", "altText"}},
    {"insert_clipboard_image", I::insert_clipboard_image, M::Sync, T::Main, {"documentPath", "mime", "dataUrl"}},
    {"resolve_local_image_source", I::resolve_local_image_source, M::Sync, T::Main, {"documentPath", "src"}},
    {"export_markdown_with_embedded_images", I::export_markdown_with_embedded_images, M::Sync, T::Main, {"request"}},
    {"import_document_as_markdown", I::import_document_as_markdown, M::Async, T::Worker, {"request"}},
    {"revoke_open_paths", I::revoke_open_paths, M::Sync, T::Main, {"paths"}},
    {"revoke_import_paths", I::revoke_import_paths, M::Sync, T::Main, {"paths"}},
    {"initialize_file_browser_root", I::initialize_file_browser_root, M::Sync, T::Main, {"activeDocumentPath"}},
    {"list_file_browser_directory", I::list_file_browser_directory, M::Sync, T::Main, {"entryId"}},
    {"refresh_file_browser_directory", I::refresh_file_browser_directory, M::Sync, T::Main, {"directoryId"}},
    {"go_file_browser_parent", I::go_file_browser_parent, M::Sync, T::Main, {}},
    {"open_file_browser_document", I::open_file_browser_document, M::Sync, T::Main, {"entryId"}},
    {"rename_file_browser_entry", I::rename_file_browser_entry, M::Sync, T::Main, {"entryId", "newName"}},
    {"create_file_browser_markdown", I::create_file_browser_markdown, M::Sync, T::Main, {"directoryId"}},
    {"delete_file_browser_entry", I::delete_file_browser_entry, M::Sync, T::Main, {"entryId"}},
    {"pick_file_browser_folder", I::pick_file_browser_folder, M::Async, T::Blocking, {}},
    {"load_recent_documents", I::load_recent_documents, M::Sync, T::Main, {}},
    {"record_recent_document", I::record_recent_document, M::Sync, T::Main, {"document"}},
    {"remove_recent_document", I::remove_recent_document, M::Sync, T::Main, {"path"}},
    {"approve_recent_document_open", I::approve_recent_document_open, M::Sync, T::Main, {"path"}},
    {"load_settings", I::load_settings, M::Sync, T::Main, {}},
    {"save_settings", I::save_settings, M::Sync, T::Main, {"settings"}},
    {"grant_document_import_consent", I::grant_document_import_consent, M::Sync, T::Main, {}},
    {"list_system_fonts", I::list_system_fonts, M::Async, T::Worker, {}},
    {"open_empty_window", I::open_empty_window, M::Async, T::Worker, {}},
    {"open_document_window", I::open_document_window, M::Async, T::Worker, {"path"}},
    {"open_relative_document_window", I::open_relative_document_window, M::Async, T::Worker, {"basePath", "href"}},
    {"resolve_relative_markdown_link", I::resolve_relative_markdown_link, M::Async, T::Worker, {"basePath", "href"}},
    {"open_settings_window", I::open_settings_window, M::Async, T::Worker, {"section"}},
    {"resize_current_document_window_for_width", I::resize_current_document_window_for_width, M::Sync, T::Main,
     {"documentWidth"}},
    {"pick_markdown_file", I::pick_markdown_file, M::Async, T::Blocking, {}},
    {"pick_image_file", I::pick_image_file, M::Async, T::Blocking, {}},
    {"pick_import_file", I::pick_import_file, M::Async, T::Blocking, {}},
    {"pick_save_path", I::pick_save_path, M::Async, T::Blocking, {"defaultPath"}},
    {"pick_pdf_save_path", I::pick_pdf_save_path, M::Async, T::Blocking, {"defaultPath"}},
    {"supports_native_pdf_export", I::supports_native_pdf_export, M::Async, T::Blocking, {}},
    {"export_current_webview_pdf", I::export_current_webview_pdf, M::Async, T::Blocking, {"path", "options"}},
    {"print_current_webview", I::print_current_webview, M::Async, T::Worker, {}},
    {"read_clipboard_text", I::read_clipboard_text, M::Sync, T::Blocking, {}},
    {"read_clipboard_content", I::read_clipboard_content, M::Sync, T::Blocking, {}},
    {"write_clipboard_text", I::write_clipboard_text, M::Sync, T::Main, {"text"}},
    {"write_clipboard_content", I::write_clipboard_content, M::Sync, T::Main, {"content"}},
    {"zarn_auth_start", I::zarn_auth_start, M::Sync, T::Main, {}},
    {"zarn_auth_poll", I::zarn_auth_poll, M::Sync, T::Blocking, {"code"}},
    {"zarn_auth_status", I::zarn_auth_status, M::Sync, T::Blocking, {"refresh"}},
    {"zarn_auth_logout", I::zarn_auth_logout, M::Sync, T::Main, {}},
    {"open_zarn_dashboard", I::open_zarn_dashboard, M::Sync, T::Main, {}},
    {"ai_edit_markdown", I::ai_edit_markdown, M::Async, T::Worker, {"request"}},
    {"ai_generate_image", I::ai_generate_image, M::Async, T::Worker, {"documentPath", "request"}},
    {"cancel_ai_edit", I::cancel_ai_edit, M::Sync, T::Main, {"requestId"}},
    {"update_status", I::update_status, M::Async, T::Worker, {}},
    {"install_update_and_restart", I::install_update_and_restart, M::Async, T::Worker, {}},
    {"markdown_association_status", I::markdown_association_status, M::Sync, T::Main, {}},
    {"set_markdown_file_association", I::set_markdown_file_association, M::Sync, T::Main, {}},
    {"open_default_apps_settings", I::open_default_apps_settings, M::Sync, T::Main, {}},
}};

// Sorts pointers instead of rows, so the table stays in place and a found row is the table's own.
// Names must be unique: with two equal ones, a lookup would reach just one of them, and which one
// is not fixed.
struct ByName {
  std::array<CommandRow const*, kCommandCount> rows;
  ByName() {
    // The array starts with no set values, so each slot has to be filled before the sort follows
    // the pointers.
    for (size_t i = 0; i < kCommandCount; ++i) rows[i] = &kTable[i];
    // Must stay the same order as the comparison in find_command, or the binary search would miss
    // rows that exist.
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->name < b->name; });
  }
};

}  // namespace

// Gives the rows in written order, as a view of static data that stays valid for the whole run;
// the sorted index plays no part.
std::span<CommandRow const> command_table() { return kTable; }

// Returns the table's own row, which the caller must not free, or null for an unknown name. The
// match is exact and case-sensitive.
CommandRow const* find_command(std::string_view name) {
  // Built on the first call and shared by later ones; the language makes this first build happen
  // once even if several threads arrive together.
  static ByName const index;
  auto it = std::lower_bound(index.rows.begin(), index.rows.end(), name,
                             [](CommandRow const* row, std::string_view n) { return row->name < n; });
  // The search gives the first name not less than the one asked for, which need not be equal.
  // Asking for "ai_edit" lands on "ai_edit_markdown", and the second test turns that into null. A
  // name after the last row gives end, which must be tested first because it cannot be
  // dereferenced.
  if (it == index.rows.end() || (*it)->name != name) return nullptr;
  return *it;
}

}  // namespace tolv::app_entry
