/*
 * Supplies answers for a build that has no path approvals and no command implementations. The
 * NativeAccess bodies store nothing and refuse each check, while check_save_target() combines two
 * of those checks into one answer. The CommandBodies methods return an error that carries the
 * command's name, built by not_available(). The exception is markdown_association_status(), which
 * succeeds with a fixed record.
 */
#include "command_seams/services.hpp"

#include "support/path_keys.hpp"

namespace tolv::app_entry {

// The approve and consume bodies keep no record, so approving a path here does not change what the
// checks below answer, and consuming an approval that was never given is harmless.
void NativeAccess::approve_image_path(std::string_view) {}
void NativeAccess::approve_save_path(std::string_view, std::string_view) {}
void NativeAccess::consume_open_approval(std::string_view) {}
void NativeAccess::consume_import_approval(std::string_view) {}
// The refusal is the same error whatever the path or window, so a caller cannot tell an unapproved
// path from an approval that was not kept.
AppResult<void> NativeAccess::ensure_save_allowed(std::string_view, std::string_view) {
  return unexpected(AppError::outside_document_folder());
}
bool NativeAccess::is_save_approved(std::string_view, std::string_view) { return false; }
// With `active_counts` the wider test, ensure_save_allowed(), decides; without it only an explicit
// save approval counts. The first gets the path as given and the second gets the resolved key, so
// the two arguments must not be swapped. With the bodies above both tests refuse, and the answer
// is the outside-folder error either way.
AppResult<CheckedTarget> NativeAccess::check_save_target(std::string_view path, std::string_view window,
                                                         bool active_counts) {
  std::string key = resolve_path(path);
  // Only success or failure is kept from the result; its own error is dropped and the line below
  // puts the outside-folder error in its place.
  bool allowed = active_counts ? bool(ensure_save_allowed(path, window)) : is_save_approved(key, window);
  if (!allowed) return unexpected(AppError::outside_document_folder());
  // The resolved key is handed back with the approval, so the caller can go on with the very path
  // that was checked instead of resolving it again.
  return CheckedTarget{std::move(key), std::nullopt};
}
void NativeAccess::consume_save_approval(std::string_view, std::string_view) {}
// Images and imports are refused with the same error as saves, so callers need one way of handling
// all three.
AppResult<void> NativeAccess::ensure_image_approved(std::string_view) {
  return unexpected(AppError::outside_document_folder());
}
AppResult<void> NativeAccess::ensure_import_approved(std::string_view) {
  return unexpected(AppError::outside_document_folder());
}
void NativeAccess::consume_image_approval(std::string_view) {}
// No document is ever active here, because set_active_document() below keeps nothing.
bool NativeAccess::is_active_document(std::string_view, std::string_view) { return false; }
void NativeAccess::set_active_document(std::string_view, std::optional<std::string> const&) {}
// The page's path and the host's path are taken to be the same text, so the answer is a plain
// copy.
std::string NativeAccess::host_path(std::string_view page_path) { return std::string(page_path); }

// Builds the error side of a BodyResult, not an answer holding text. For "open_document" the
// message reads: command `open_document` is not available in this build. The name is passed by
// hand in each body below, so renaming a command means changing its text here too.
BodyResult not_available(std::string_view command) {
  std::string out = "command `";
  out += command;
  out += "` is not available in this build";
  return unexpected(std::move(out));
}

// The parameters are unnamed because none is read: this body and those below give the same error
// for any input, and they have no side effects.
BodyResult CommandBodies::open_document(CommandCall const&, std::string const&) {
  return not_available("open_document");
}
BodyResult CommandBodies::render_markdown(CommandCall const&, std::string const&, std::optional<std::string> const&) {
  return not_available("render_markdown");
}
// Nothing is written, and the error tells the caller that the document is still unsaved.
BodyResult CommandBodies::save_document(CommandCall const&, records::SaveRequest const&) {
  return not_available("save_document");
}
BodyResult CommandBodies::stat_document(CommandCall const&, std::string const&, std::optional<int64_t>) {
  return not_available("stat_document");
}
BodyResult CommandBodies::insert_image(CommandCall const&, std::string const&, std::string const&,
                                       std::optional<std::string> const&) {
  return not_available("insert_image");
}
BodyResult CommandBodies::insert_clipboard_image(CommandCall const&, std::string const&, std::string const&,
                                                 std::string const&) {
  return not_available("insert_clipboard_image");
}
BodyResult CommandBodies::resolve_local_image_source(CommandCall const&, std::string const&, std::string const&) {
  return not_available("resolve_local_image_source");
}
BodyResult CommandBodies::export_markdown_with_embedded_images(CommandCall const&,
                                                               records::ExportMarkdownRequest const&) {
  return not_available("export_markdown_with_embedded_images");
}
BodyResult CommandBodies::import_document_as_markdown(CommandCall const&, records::ImportDocumentRequest const&) {
  return not_available("import_document_as_markdown");
}
// The file browser commands do not touch the shared browser state, so they can answer even where
// that pointer in AppState is null.
BodyResult CommandBodies::initialize_file_browser_root(CommandCall const&, std::optional<std::string> const&) {
  return not_available("initialize_file_browser_root");
}
BodyResult CommandBodies::list_file_browser_directory(CommandCall const&, std::string const&) {
  return not_available("list_file_browser_directory");
}
BodyResult CommandBodies::refresh_file_browser_directory(CommandCall const&, std::string const&) {
  return not_available("refresh_file_browser_directory");
}
BodyResult CommandBodies::go_file_browser_parent(CommandCall const&) { return not_available("go_file_browser_parent"); }
BodyResult CommandBodies::open_file_browser_document(CommandCall const&, std::string const&) {
  return not_available("open_file_browser_document");
}
BodyResult CommandBodies::rename_file_browser_entry(CommandCall const&, std::string const&, std::string const&) {
  return not_available("rename_file_browser_entry");
}
BodyResult CommandBodies::create_file_browser_markdown(CommandCall const&, std::string const&) {
  return not_available("create_file_browser_markdown");
}
BodyResult CommandBodies::delete_file_browser_entry(CommandCall const&, std::string const&) {
  return not_available("delete_file_browser_entry");
}
BodyResult CommandBodies::pick_file_browser_folder(CommandCall const&) {
  return not_available("pick_file_browser_folder");
}
// The recent-documents bodies read and write no file, so they have no need of the lock that
// AppState holds for it.
BodyResult CommandBodies::load_recent_documents(CommandCall const&) { return not_available("load_recent_documents"); }
BodyResult CommandBodies::record_recent_document(CommandCall const&, records::RecentDocumentInput const&) {
  return not_available("record_recent_document");
}
BodyResult CommandBodies::remove_recent_document(CommandCall const&, std::string const&) {
  return not_available("remove_recent_document");
}
// No approval is granted here, so a caller must not go on to open the path after this error.
BodyResult CommandBodies::approve_recent_document_open(CommandCall const&, std::string const&) {
  return not_available("approve_recent_document_open");
}
// This is an error and not a set of default settings, so the caller has to supply its own
// defaults.
BodyResult CommandBodies::load_settings(CommandCall const&) { return not_available("load_settings"); }
BodyResult CommandBodies::save_settings(CommandCall const&, records::AppSettings const&) {
  return not_available("save_settings");
}
BodyResult CommandBodies::grant_document_import_consent(CommandCall const&) {
  return not_available("grant_document_import_consent");
}
BodyResult CommandBodies::list_system_fonts(CommandCall const&) { return not_available("list_system_fonts"); }
BodyResult CommandBodies::pick_markdown_file(CommandCall const&) { return not_available("pick_markdown_file"); }
BodyResult CommandBodies::pick_image_file(CommandCall const&) { return not_available("pick_image_file"); }
BodyResult CommandBodies::pick_import_file(CommandCall const&) { return not_available("pick_import_file"); }
BodyResult CommandBodies::pick_save_path(CommandCall const&, std::optional<std::string> const&) {
  return not_available("pick_save_path");
}
BodyResult CommandBodies::pick_pdf_save_path(CommandCall const&, std::optional<std::string> const&) {
  return not_available("pick_pdf_save_path");
}
// A question about support is answered with an error too, not with false; a caller has to read the
// failure as "no".
BodyResult CommandBodies::supports_native_pdf_export(CommandCall const&) {
  return not_available("supports_native_pdf_export");
}
BodyResult CommandBodies::export_current_webview_pdf(CommandCall const&, std::string const&,
                                                     records::PdfPrintOptions const&) {
  return not_available("export_current_webview_pdf");
}
// These clipboard bodies answer without looking at the clipboard pointer in AppState, so it makes
// no difference here whether that is set.
BodyResult CommandBodies::read_clipboard_text(CommandCall const&) { return not_available("read_clipboard_text"); }
BodyResult CommandBodies::read_clipboard_content(CommandCall const&) { return not_available("read_clipboard_content"); }
BodyResult CommandBodies::write_clipboard_text(CommandCall const&, std::string const&) {
  return not_available("write_clipboard_text");
}
BodyResult CommandBodies::write_clipboard_content(CommandCall const&, records::ClipboardContent const&) {
  return not_available("write_clipboard_content");
}
BodyResult CommandBodies::zarn_auth_start(CommandCall const&) { return not_available("zarn_auth_start"); }
BodyResult CommandBodies::zarn_auth_poll(CommandCall const&, std::string const&) {
  return not_available("zarn_auth_poll");
}
// The bool is not read, so both of its values lead to the same error.
BodyResult CommandBodies::zarn_auth_status(CommandCall const&, bool) { return not_available("zarn_auth_status"); }
BodyResult CommandBodies::zarn_auth_logout(CommandCall const&) { return not_available("zarn_auth_logout"); }
BodyResult CommandBodies::open_zarn_dashboard(CommandCall const&) { return not_available("open_zarn_dashboard"); }
BodyResult CommandBodies::ai_edit_markdown(CommandCall const&, records::AiEditRequest const&) {
  return not_available("ai_edit_markdown");
}
BodyResult CommandBodies::ai_generate_image(CommandCall const&, std::string const&,
                                            records::AiImageGenerationRequest const&) {
  return not_available("ai_generate_image");
}
// Fails even when no edit is running, so the error says nothing about whether the id was known.
BodyResult CommandBodies::cancel_ai_edit(CommandCall const&, std::string const&) {
  return not_available("cancel_ai_edit");
}
BodyResult CommandBodies::update_status(CommandCall const&) { return not_available("update_status"); }
BodyResult CommandBodies::install_update_and_restart(CommandCall const&) {
  return not_available("install_update_and_restart");
}
// Changing the association fails, while asking for its status below succeeds; a caller can
// therefore show the status and still has to handle an error on the change.
BodyResult CommandBodies::set_markdown_file_association(CommandCall const&) {
  return not_available("set_markdown_file_association");
}
BodyResult CommandBodies::open_default_apps_settings(CommandCall const&) {
  return not_available("open_default_apps_settings");
}

// Nothing in this build registers Tolv as the handler of Markdown files; the record says so without naming
// another system's settings page.
BodyResult CommandBodies::markdown_association_status(CommandCall const&) {
  // Goes through json_answer(), so the caller receives a normal record and not an error. Both
  // flags are false and the optional field is empty, which leaves the last text as the one field
  // that explains the state.
  return json_answer(records::FileAssociationStatus{false, false, std::nullopt, "fileAssociationUnsupported"});
}

}  // namespace tolv::app_entry
