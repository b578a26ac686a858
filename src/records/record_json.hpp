/*
 * Gives callers one plainly named function per record and direction, so that they need not spell
 * out template arguments. A reader turns a parsed value or a text into a result that holds either
 * the record or a failure, and must be checked before use; a writer turns a record into a string.
 * The shape comes from the descriptors, so a key is changed there and not here. Only the settings
 * index and the lookups of enum names have their bodies in record_json.cpp.
 */
#pragma once
// The named readers and writers of each record, thin wrappers over records/json.hpp. Readers from a value take an
// already parsed argument (object by key, array by position); parse_* read a whole text (state files, service
// answers); *_to_json and serialize_* write compact text unless they say pretty.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.hpp"
#include "records/record_descriptors.hpp"

namespace tolv::records {

// Settings.
// Position 0 to 14 of a settings key, or none for a key that is ignored.
std::optional<size_t> app_settings_field_index(std::string_view key);
// For settings that arrive as a parsed argument; parse_app_settings starts from text instead. Both
// use the same descriptor, so they agree on the fields.
inline ReadResult<AppSettings> read_app_settings(Value const& v) { return read_value<AppSettings>(v); }
inline ReadResult<AppSettings> parse_app_settings(std::string_view text) { return read_text<AppSettings>(text); }
// Gives the same text as app_settings_to_json. Changing the style of one alone would make the two
// differ.
inline std::string serialize_app_settings(AppSettings const& s) { return write_json(s); }
inline std::string app_settings_to_json(AppSettings const& s) { return write_json(s); }
// Only the white space differs from the compact form, so parse_app_settings reads either.
inline std::string serialize_app_settings_pretty(AppSettings const& s) { return write_json(s, Style::Pretty); }

// Documents.
inline ReadResult<SaveRequest> read_save_request(Value const& v) { return read_value<SaveRequest>(v); }
inline ReadResult<ExportMarkdownRequest> read_export_markdown_request(Value const& v) {
  return read_value<ExportMarkdownRequest>(v);
}
inline ReadResult<PdfPrintOptions> read_pdf_print_options(Value const& v) { return read_value<PdfPrintOptions>(v); }
// Starts from a JSON value and returns a ReadResult, whereas line_ending_from_name starts from
// bare text and answers an unknown name with none.
inline ReadResult<LineEnding> line_ending_from_value(Value const& v) { return read_value<LineEnding>(v); }
inline ReadResult<EncodingKind> encoding_kind_from_value(Value const& v) { return read_value<EncodingKind>(v); }
// The match is exact, case included: "CRLF" is found, "crlf" gives none.
std::optional<LineEnding> line_ending_from_name(std::string_view name);
std::optional<EncodingKind> encoding_kind_from_name(std::string_view name);
// AppSettings stores paper, orientation and margin as strings, and this lookup and the next two
// turn such strings into the enums. "A4" gives the first enumerator, while a text outside the
// list, such as "A5", gives none, which the caller has to handle.
std::optional<PdfPaper> pdf_paper_from_name(std::string_view name);
std::optional<PdfOrientation> pdf_orientation_from_name(std::string_view name);
std::optional<PdfMargin> pdf_margin_from_name(std::string_view name);
inline std::string document_snapshot_to_json(DocumentSnapshot const& s) { return write_json(s); }
inline std::string serialize_heading(Heading const& h) { return write_json(h); }
inline std::string serialize_block(Block const& b) { return write_json(b); }
inline std::string file_status_to_json(FileStatus const& s) { return write_json(s); }
inline std::string embedded_export_result_to_json(EmbeddedExportResult const& r) { return write_json(r); }
inline std::string image_insert_result_to_json(ImageInsertResult const& r) { return write_json(r); }

// File access.
// The argument `document` of record_recent_document; a failure is the whole argument error.
inline tolv::Expected<RecentDocumentInput, std::string> read_recent_document_input_arg(Value const& args) {
  // Takes the whole argument object and finds the key itself, so callers pass args and not the
  // document inside it. The error is a finished string rather than a ReadError.
  return read_argument<RecentDocumentInput>(args, "record_recent_document", "document");
}
inline ReadResult<ClipboardContent> read_clipboard_content(Value const& v) { return read_value<ClipboardContent>(v); }
inline ReadResult<RecentDocument> parse_recent_document(std::string_view text) {
  return read_text<RecentDocument>(text);
}
// The whole text of recent-documents.json; the first bad element fails the read.
inline ReadResult<std::vector<RecentDocument>> parse_recent_documents(std::string_view text) {
  // The text [] is a success with an empty vector, so an empty list and a failed read stay
  // distinct.
  return read_text<std::vector<RecentDocument>>(text);
}
inline ReadResult<PersistedFileBrowser> parse_persisted_file_browser(std::string_view text) {
  return read_text<PersistedFileBrowser>(text);
}
inline std::string serialize_recent_document(RecentDocument const& d) { return write_json(d); }
inline std::string serialize_recent_document_pretty(RecentDocument const& d) { return write_json(d, Style::Pretty); }
// The list is written as one array in the order of the vector.
inline std::string recent_documents_to_json(std::vector<RecentDocument> const& list) { return write_json(list); }
inline std::string recent_documents_to_json_pretty(std::vector<RecentDocument> const& list) {
  return write_json(list, Style::Pretty);
}
inline std::string serialize_persisted_file_browser_pretty(PersistedFileBrowser const& p) {
  return write_json(p, Style::Pretty);
}
// Same text as file_browser_directory_to_json; keep the two alike.
inline std::string serialize_file_browser_directory(FileBrowserDirectory const& d) { return write_json(d); }
inline std::string file_browser_directory_to_json(FileBrowserDirectory const& d) { return write_json(d); }
inline std::string serialize_file_browser_entry(FileBrowserEntry const& e) { return write_json(e); }
inline std::string file_browser_rename_result_to_json(FileBrowserRenameResult const& r) { return write_json(r); }
inline std::string file_browser_delete_result_to_json(FileBrowserDeleteResult const& r) { return write_json(r); }
inline std::string file_browser_create_result_to_json(FileBrowserCreateResult const& r) { return write_json(r); }
inline std::string serialize_file_browser_changed(FileBrowserChanged const& c) { return write_json(c); }
inline std::string clipboard_content_to_json(ClipboardContent const& c) { return write_json(c); }

// Shell.
inline std::string serialize_open_document_request(OpenDocumentRequest const& r) { return write_json(r); }
inline std::string open_document_requests_to_json(std::vector<OpenDocumentRequest> const& list) {
  // Each element has the shape that serialize_open_document_request gives a single record.
  return write_json(list);
}
// The available version and the notes may be empty; the descriptor settles how an empty optional
// is written.
inline std::string update_status_to_json(UpdateStatus const& s) { return write_json(s); }
inline std::string serialize_update_install_progress(UpdateInstallProgress const& p) { return write_json(p); }
inline std::string file_association_status_to_json(FileAssociationStatus const& s) { return write_json(s); }
inline std::string file_association_change_to_json(FileAssociationChange const& c) { return write_json(c); }

// AI requests.
inline ReadResult<AiEditRequest> read_ai_edit_request(Value const& v) { return read_value<AiEditRequest>(v); }
inline ReadResult<AiImageGenerationRequest> read_ai_image_request(Value const& v) {
  return read_value<AiImageGenerationRequest>(v);
}
inline ReadResult<ImportDocumentRequest> read_import_document_request(Value const& v) {
  return read_value<ImportDocumentRequest>(v);
}
// This record is also read, by read_ai_edit_request, so a change to its descriptor affects both
// what is accepted and what is written. Image generation differs: it reads
// AiImageGenerationRequest and writes AiImageRequestBody.
inline std::string serialize_ai_edit_request(AiEditRequest const& r) { return write_json(r); }
inline std::string serialize_ai_image_request_body(AiImageRequestBody const& b) { return write_json(b); }
inline std::string ai_edit_result_to_json(AiEditResult const& r) { return write_json(r); }

// Service answers and the session.
inline ReadResult<PendingResponse> parse_pending_response(std::string_view text) {
  // All three fields are optional, so a successful read does not mean that tokens have come; test
  // access_token first.
  return read_text<PendingResponse>(text);
}
inline ReadResult<RefreshResponse> parse_refresh_response(std::string_view text) {
  // The expiry fields keep the JSON type they came with, so a caller must check for a number or a
  // string before using them.
  return read_text<RefreshResponse>(text);
}
inline ReadResult<ZarnParseResponse> parse_zarn_parse_response(std::string_view text) {
  return read_text<ZarnParseResponse>(text);
}
inline ReadResult<ZarnImageResponse> parse_zarn_image_response(std::string_view text) {
  // The list may hold no image, and the type of an element has to be checked before its value is
  // decoded.
  return read_text<ZarnImageResponse>(text);
}
// The inner of two layers: parse_encrypted_session_file reads the outer file, and this reads the
// text recovered from its ciphertext.
inline ReadResult<StoredSession> parse_stored_session(std::string_view text) { return read_text<StoredSession>(text); }
inline ReadResult<EncryptedSessionFile> parse_encrypted_session_file(std::string_view text) {
  return read_text<EncryptedSessionFile>(text);
}
// Writes the refresh token in plain text, as this is the content to be sealed and not the session
// file itself.
inline std::string serialize_stored_session(StoredSession const& s) { return write_json(s); }
inline std::string serialize_encrypted_session_file(EncryptedSessionFile const& f) {
  return write_json(f, Style::Pretty);
}
// The status record has no token field, so neither token can reach the page through it.
inline std::string zarn_auth_status_to_json(ZarnAuthStatus const& s) { return write_json(s); }
inline std::string zarn_sign_in_start_to_json(ZarnSignInStart const& s) { return write_json(s); }

}  // namespace tolv::records
