/*
 * Answers commands from the windows by checking the path rights, doing the file work and wrapping
 * the result or error as a body result. The document and image bodies are written out here and
 * share one path: get the native access part, translate the path with host_path, test the right,
 * use up any one-time approval, then call the document store or asset resolver. The active
 * document recorded by an open or a save is the state the later image, status and render commands
 * are tested against. The remaining overrides pass their inputs on to other modules.
 */
#include "app_entry/built_bodies.hpp"

#include "ai_provider/cancellation.hpp"
#include "app_entry/ai_commands.hpp"
#include "command_seams/app_state.hpp"
#include "app_entry/font_list.hpp"
#include "pdf_export/pdf_export.hpp"
#include "app_entry/recent_commands.hpp"
#include "app_entry/settings_store.hpp"
#include "app_entry/update_bodies.hpp"
#include "asset_resolver/local_images.hpp"
#include "asset_resolver/local_sources.hpp"
#include "documents/document_store.hpp"
#include "file_access/clipboard_commands.hpp"
#include "file_access/dialog_commands.hpp"
#include "file_access/file_browser_commands.hpp"
#include "support/path_keys.hpp"
#include "zarn_auth/sign_in_commands.hpp"

namespace tolv::app_entry {

namespace {

// The one answer for a path that is not the calling window's active document. The export also
// gives it when its target check fails, so that check's own error is not passed on there.
BodyResult refusal() { return body_error(AppError::outside_document_folder()); }

// The approvals part, or null in a build without it (the caller then answers "not available").
NativeAccess* access_of(CommandCall const& call) { return call.state.native_access.get(); }

// Asks by resolved key and for the calling window's label. Callers hand in the translated path,
// not the raw one from the message.
bool is_active(NativeAccess& access, CommandCall const& call, std::string_view path) {
  return access.is_active_document(call.window, resolve_path(path));
}

// Wraps the plain error of normalize_path as an I/O AppError, so that callers can hand it to
// body_error like the other failures.
AppResult<std::string> normalized(std::string const& path) {
  auto result = normalize_path(path);
  if (!result) return unexpected(AppError::io(result.error()));
  return std::move(*result);
}

}  // namespace

// The order matters: the right is tested first, the approval is used up next, and the window's
// active document changes only once the read has succeeded. A failed read therefore costs the
// approval but leaves the earlier active document in place.
BodyResult BuiltCommandBodies::open_document(CommandCall const& call, std::string const& path) {
  NativeAccess* access = access_of(call);
  if (!access) return not_available("open_document");
  // The check, the approval, the read and the active record below all use this one string; mixing
  // in the raw `path` could make them speak of different files.
  std::string file = access->host_path(path);
  if (auto allowed = access->ensure_open_allowed(file, call.window); !allowed) return body_error(allowed.error());
  access->consume_open_approval(file);
  auto snapshot = documents::read_document_file(file);
  if (!snapshot) return body_error(snapshot.error());
  // The bytes read, not the snapshot's text of them, which may name another file.
  access->set_active_document(call.window, file);
  return json_answer(*snapshot);
}

// Nothing is read from disk by this body: the text comes from the caller, and the path only tells
// which document it belongs to.
BodyResult BuiltCommandBodies::render_markdown(CommandCall const& call, std::string const& source,
                                               std::optional<std::string> const& path) {
  // Text without a path belongs to no file, so it needs no right and is rendered even in a build
  // without the approvals part.
  if (!path) return json_answer(documents::snapshot_from_source(source, std::nullopt));
  NativeAccess* access = access_of(call);
  if (!access) return not_available("render_markdown");
  std::string file = access->host_path(*path);
  if (!is_active(*access, call, file)) return refusal();
  return json_answer(documents::snapshot_from_source(source, file));
}

// Serves both a plain save and a save under a new name; which one it is shows only in the target
// check.
BodyResult BuiltCommandBodies::save_document(CommandCall const& call, records::SaveRequest const& request) {
  NativeAccess* access = access_of(call);
  if (!access) return not_available("save_document");
  // The request is const and its path has to be replaced by the translated one, so the work goes
  // on with a copy.
  records::SaveRequest to_file = request;
  to_file.path = access->host_path(request.path);
  // Checked once: the write goes to the key that passed, in the folder the approval was given for.
  auto checked = access->check_save_target(to_file.path, call.window, true);
  if (!checked) return body_error(checked.error());
  // Used up by the checked key and before the write, so a write that fails has still spent the
  // approval.
  access->consume_save_approval(call.window, checked->key);
  auto snapshot = documents::write_document_file(to_file, &*checked);
  if (!snapshot) return body_error(snapshot.error());
  // After a save under a new name this moves the window to the new file: a following stat_document
  // or insert_image is then tested against the new key, and the old path is refused unless it
  // resolves to the same one.
  access->set_active_document(call.window, checked->key);
  return json_answer(*snapshot);
}

// Only the active document can be asked about; an approval to open or save a file does not help
// here. The known time may be absent and is passed on as it came.
BodyResult BuiltCommandBodies::stat_document(CommandCall const& call, std::string const& path,
                                             std::optional<int64_t> known_modified_at) {
  NativeAccess* access = access_of(call);
  if (!access) return not_available("stat_document");
  std::string file = access->host_path(path);
  if (!is_active(*access, call, file)) return refusal();
  return json_answer(documents::document_file_status(file, known_modified_at));
}

// Two different rights are needed: the document must be the window's active one, while the image
// must have been approved. The document is tested first, so a refusal there leaves the image
// approval unspent for another try.
BodyResult BuiltCommandBodies::insert_image(CommandCall const& call, std::string const& document_path,
                                            std::string const& image_path,
                                            std::optional<std::string> const& alt_text) {
  NativeAccess* access = access_of(call);
  if (!access) return not_available("insert_image");
  auto document = normalized(access->host_path(document_path));
  if (!document) return body_error(document.error());
  if (!is_active(*access, call, *document)) return refusal();
  // The approval is looked up, used up and acted on under this normalized form, so all three steps
  // must keep using it.
  auto image = normalized(access->host_path(image_path));
  if (!image) return body_error(image.error());
  if (auto approved = access->ensure_image_approved(*image); !approved) return body_error(approved.error());
  // Spent before the attach, so inserting the same image again, or trying again after a failure,
  // needs a new approval.
  access->consume_image_approval(*image);
  return json_answer(asset_resolver::attach_image_file(*document, *image, alt_text));
}

// The picture arrives inside `data_url` instead of as a file path, so there is no image approval
// to test or use up; only the document's right counts.
BodyResult BuiltCommandBodies::insert_clipboard_image(CommandCall const& call, std::string const& document_path,
                                                      std::string const& mime, std::string const& data_url) {
  NativeAccess* access = access_of(call);
  if (!access) return not_available("insert_clipboard_image");
  auto document = normalized(access->host_path(document_path));
  if (!document) return body_error(document.error());
  if (!is_active(*access, call, *document)) return refusal();
  return json_answer(asset_resolver::save_pasted_image(*document, mime, data_url));
}

// The document decides whether the window may ask. `src` is passed on just as written, and the
// asset resolver works out what it means from the document path given with it.
BodyResult BuiltCommandBodies::resolve_local_image_source(CommandCall const& call, std::string const& document_path,
                                                          std::string const& src) {
  NativeAccess* access = access_of(call);
  if (!access) return not_available("resolve_local_image_source");
  auto document = normalized(access->host_path(document_path));
  if (!document) return body_error(document.error());
  if (!is_active(*access, call, *document)) return refusal();
  return json_answer(asset_resolver::resolve_image_data_url(*document, src));
}

// Involves up to two files: a target to write and, optionally, the document the text came from.
// Unlike a save it never sets the active document, so the window stays with the document it had.
BodyResult BuiltCommandBodies::export_markdown_with_embedded_images(CommandCall const& call,
                                                                    records::ExportMarkdownRequest const& request) {
  NativeAccess* access = access_of(call);
  if (!access) return not_available("export_markdown_with_embedded_images");
  // Being the active document is not enough here: the target must have been picked in a save dialog.
  records::ExportMarkdownRequest export_request = request;
  export_request.path = access->host_path(request.path);
  auto checked = access->check_save_target(export_request.path, call.window, false);
  if (!checked) return refusal();
  // The target's approval goes before the source is looked at, so a refused source means picking
  // the target again.
  access->consume_save_approval(call.window, checked->key);
  // Without a source path the field stays empty in the copy and there is nothing to test. With
  // one, it must be the active document, and the normalized form replaces the raw text before the
  // export sees it.
  if (request.source_document_path) {
    auto source = normalized(access->host_path(*request.source_document_path));
    if (!source) return body_error(source.error());
    if (!is_active(*access, call, *source)) return refusal();
    export_request.source_document_path = std::move(*source);
  }
  return json_answer(documents::write_markdown_export(export_request, &*checked));
}

namespace fb = file_access;
// The file browser commands name entries by id; only this one takes a path, and it may be absent.
// Nothing is tested on this side, so a rule about which entries may be touched belongs in the
// called bodies.
BodyResult BuiltCommandBodies::initialize_file_browser_root(CommandCall const& c, std::optional<std::string> const& p) {
  return fb::initialize_file_browser_root_body(c, p);
}
BodyResult BuiltCommandBodies::list_file_browser_directory(CommandCall const& c, std::string const& id) {
  return fb::list_file_browser_directory_body(c, id);
}
BodyResult BuiltCommandBodies::refresh_file_browser_directory(CommandCall const& c, std::string const& id) {
  return fb::refresh_file_browser_directory_body(c, id);
}
BodyResult BuiltCommandBodies::go_file_browser_parent(CommandCall const& c) { return fb::go_file_browser_parent_body(c); }
BodyResult BuiltCommandBodies::open_file_browser_document(CommandCall const& c, std::string const& id) {
  return fb::open_file_browser_document_body(c, id);
}
BodyResult BuiltCommandBodies::rename_file_browser_entry(CommandCall const& c, std::string const& id,
                                                         std::string const& name) {
  return fb::rename_file_browser_entry_body(c, id, name);
}
BodyResult BuiltCommandBodies::create_file_browser_markdown(CommandCall const& c, std::string const& id) {
  return fb::create_file_browser_markdown_body(c, id);
}
BodyResult BuiltCommandBodies::delete_file_browser_entry(CommandCall const& c, std::string const& id) {
  return fb::delete_file_browser_entry_body(c, id);
}
BodyResult BuiltCommandBodies::pick_file_browser_folder(CommandCall const& c) { return fb::pick_file_browser_folder_body(c); }

// The `_body` ending matters in unqualified calls like this one: without it the name would find
// this member again and the call would never end.
BodyResult BuiltCommandBodies::load_recent_documents(CommandCall const& c) { return load_recent_documents_body(c); }
BodyResult BuiltCommandBodies::record_recent_document(CommandCall const& c, records::RecentDocumentInput const& d) {
  return record_recent_document_body(c, d);
}
BodyResult BuiltCommandBodies::remove_recent_document(CommandCall const& c, std::string const& p) {
  return remove_recent_document_body(c, p);
}
BodyResult BuiltCommandBodies::approve_recent_document_open(CommandCall const& c, std::string const& p) {
  return approve_recent_document_open_body(c, p);
}
BodyResult BuiltCommandBodies::load_settings(CommandCall const& c) { return load_settings_body(c); }
BodyResult BuiltCommandBodies::save_settings(CommandCall const& c, records::AppSettings const& s) {
  return save_settings_body(c, s);
}
BodyResult BuiltCommandBodies::grant_document_import_consent(CommandCall const& c) {
  return grant_document_import_consent_body(c);
}
BodyResult BuiltCommandBodies::list_system_fonts(CommandCall const& c) { return list_system_fonts_body(c); }
BodyResult BuiltCommandBodies::supports_native_pdf_export(CommandCall const& c) {
  return supports_native_pdf_export_body(c);
}
// The path goes on as received, without the host_path step of the document bodies above, so the
// called body gets the raw form.
BodyResult BuiltCommandBodies::export_current_webview_pdf(CommandCall const& c, std::string const& p,
                                                          records::PdfPrintOptions const& o) {
  return export_current_webview_pdf_body(c, p, o);
}

// The command table puts the pickers on blocking threads, since a dialog stays open for as long as
// the user leaves it.
BodyResult BuiltCommandBodies::pick_markdown_file(CommandCall const& c) { return file_access::pick_markdown_file_body(c); }
BodyResult BuiltCommandBodies::pick_image_file(CommandCall const& c) { return file_access::pick_image_file_body(c); }
BodyResult BuiltCommandBodies::pick_import_file(CommandCall const& c) { return file_access::pick_import_file_body(c); }
BodyResult BuiltCommandBodies::pick_save_path(CommandCall const& c, std::optional<std::string> const& d) {
  return file_access::pick_save_path_body(c, d);
}
BodyResult BuiltCommandBodies::pick_pdf_save_path(CommandCall const& c, std::optional<std::string> const& d) {
  return file_access::pick_pdf_save_path_body(c, d);
}
// In the command table the two clipboard reads are blocking rows, while the two writes run on the
// main thread.
BodyResult BuiltCommandBodies::read_clipboard_text(CommandCall const& c) { return file_access::read_clipboard_text_body(c); }
BodyResult BuiltCommandBodies::read_clipboard_content(CommandCall const& c) {
  return file_access::read_clipboard_content_body(c);
}
BodyResult BuiltCommandBodies::write_clipboard_text(CommandCall const& c, std::string const& t) {
  return file_access::write_clipboard_text_body(c, t);
}
BodyResult BuiltCommandBodies::write_clipboard_content(CommandCall const& c, records::ClipboardContent const& v) {
  return file_access::write_clipboard_content_body(c, v);
}
// The sign-in group ignores the call, so its answers do not depend on which window asked. The
// `zarn_auth::` prefix is required, because the bare name would find the member. These functions
// return plain results, hence json_answer, which the `_body` functions do not need.
BodyResult BuiltCommandBodies::zarn_auth_start(CommandCall const&) { return json_answer(zarn_auth::zarn_auth_start()); }
BodyResult BuiltCommandBodies::zarn_auth_poll(CommandCall const&, std::string const& code) {
  return json_answer(zarn_auth::zarn_auth_poll(code));
}
BodyResult BuiltCommandBodies::zarn_auth_status(CommandCall const&, bool refresh) {
  return json_answer(zarn_auth::zarn_auth_status(refresh));
}
BodyResult BuiltCommandBodies::zarn_auth_logout(CommandCall const&) {
  return json_answer(zarn_auth::zarn_auth_logout());
}
BodyResult BuiltCommandBodies::open_zarn_dashboard(CommandCall const&) {
  return json_answer(zarn_auth::open_zarn_dashboard());
}
// Only records the id and answers at once; it neither looks for a matching run nor waits for one
// to stop. The answer is JSON text already, so a bare null goes out without json_answer.
BodyResult BuiltCommandBodies::cancel_ai_edit(CommandCall const&, std::string const& id) {
  ai_provider::add_ai_cancellation(id);
  return std::string("null");
}
// This and the next two are asynchronous worker rows in the command table. Their path checks are
// in ai_commands, so none is repeated here.
BodyResult BuiltCommandBodies::ai_edit_markdown(CommandCall const& c, records::AiEditRequest const& r) {
  return ai_edit_markdown_body(c, r);
}
BodyResult BuiltCommandBodies::ai_generate_image(CommandCall const& c, std::string const& d,
                                                 records::AiImageGenerationRequest const& r) {
  return ai_generate_image_body(c, d, r);
}
BodyResult BuiltCommandBodies::import_document_as_markdown(CommandCall const& c,
                                                           records::ImportDocumentRequest const& r) {
  return import_document_as_markdown_body(c, r);
}

// The two update commands are asynchronous worker rows, but the three association commands after
// them run on the main thread, so slow work in those bodies would hold up the windows.
BodyResult BuiltCommandBodies::update_status(CommandCall const& c) { return update_status_body(c); }
BodyResult BuiltCommandBodies::install_update_and_restart(CommandCall const& c) { return install_update_and_restart_body(c); }
BodyResult BuiltCommandBodies::markdown_association_status(CommandCall const& c) { return markdown_association_status_body(c); }
BodyResult BuiltCommandBodies::set_markdown_file_association(CommandCall const& c) { return set_markdown_file_association_body(c); }
BodyResult BuiltCommandBodies::open_default_apps_settings(CommandCall const& c) { return open_default_apps_settings_body(c); }

}  // namespace tolv::app_entry
