/*
 * Lists, record by record, which members take part in the JSON form and under which text. Each
 * TOLV_DESCRIBE names a type and then its field entries; an entry joins a member pointer to a text
 * name, optionally followed by a Presence and a second text name. The entries are data for the
 * machinery behind the included header, so no reading or writing happens here. The using directive
 * comes first because the macro is used at global scope with unqualified type names. Records that
 * share fields, such as FileAssociationStatus and FileAssociationChange, each list them in full,
 * so a change to one must be repeated by hand in the other.
 */
#include "records/record_descriptors.hpp"

using namespace tolv::records;

// Short names that keep the entries below readable; being static, they stay private to this source
// file. An entry that passes no Presence takes the default of field(), so leaving the argument out
// is a choice too. The choice belongs to the entry and not to the text name: `user_email` uses
// this constant in StoredSession and ZarnAuthStatus but OptEnd in PendingResponse and
// RefreshResponse. Copying a line from one record to another can therefore change how the field is
// treated. Presence::OmitWhenNone has no short name and is written out where DocumentSnapshot and
// AiImageRequestBody use it.
static constexpr Presence Opt = Presence::Optional;
// A different enumerator from Opt, and not interchangeable with it: StoredSession uses both, Opt
// for `user_email` and this one for `api_base_url`. In the records that use it, these entries come
// after all the others. PendingResponse and RefreshResponse also pass a second, camel-case text
// name for each field, such as `accessToken` next to `access_token`. That name is the third
// argument, so a Presence has to be written before it; this is why RefreshResponse spells out
// Presence::Required for its two tokens, where other records simply stop after the text name.
static constexpr Presence OptEnd = Presence::OptionalDefaultNone;
// Used only by the last two entries of AppSettings, `document_import_consent_granted` and
// `ai_enabled`; the thirteen before them pass no Presence. A setting added to that record needs
// the same decision: without the argument it is treated like `language` or `theme`, and with this
// constant like the last two. Neither Opt nor OptEnd appears in AppSettings, so its entries fall
// into just these two groups.
static constexpr Presence Def = Presence::Defaulted;

// The pattern for all entries below. The member is a template argument, so renaming or removing it
// in the struct stops the build here until the entry follows. The quoted text is an ordinary
// argument that happens to match the member name; renaming the member does not change it, and
// editing it changes the JSON name without touching the struct. A new struct member needs its own
// entry to be listed. Commas inside the parentheses of field() are safe for the preprocessor, but
// one between angle brackets would split the macro argument.
TOLV_DESCRIBE(SaveRequest, field<&SaveRequest::path>("path"), field<&SaveRequest::source>("source"),
              field<&SaveRequest::line_ending>("line_ending"), field<&SaveRequest::encoding>("encoding"))

TOLV_DESCRIBE(ExportMarkdownRequest, field<&ExportMarkdownRequest::path>("path"),
              field<&ExportMarkdownRequest::source_document_path>("source_document_path", Opt),
              field<&ExportMarkdownRequest::source>("source"),
              field<&ExportMarkdownRequest::line_ending>("line_ending"),
              field<&ExportMarkdownRequest::encoding>("encoding"))

TOLV_DESCRIBE(PdfPrintOptions, field<&PdfPrintOptions::paper>("paper"),
              field<&PdfPrintOptions::orientation>("orientation"), field<&PdfPrintOptions::margin>("margin"))

TOLV_DESCRIBE(Heading, field<&Heading::id>("id"), field<&Heading::level>("level"), field<&Heading::title>("title"),
              field<&Heading::source_start>("source_start"), field<&Heading::source_end>("source_end"),
              field<&Heading::children>("children"))

TOLV_DESCRIBE(Block, field<&Block::id>("id"), field<&Block::kind>("kind"),
              field<&Block::source_start>("source_start"), field<&Block::source_end>("source_end"),
              field<&Block::html>("html"), field<&Block::source>("source"))

TOLV_DESCRIBE(DocumentSnapshot, field<&DocumentSnapshot::id>("id"), field<&DocumentSnapshot::path>("path", Opt),
              field<&DocumentSnapshot::title>("title"), field<&DocumentSnapshot::source>("source"),
              field<&DocumentSnapshot::source_hash>("source_hash"),
              field<&DocumentSnapshot::modified_at>("modified_at", Opt),
              field<&DocumentSnapshot::line_ending>("line_ending"), field<&DocumentSnapshot::encoding>("encoding"),
              field<&DocumentSnapshot::dirty>("dirty"), field<&DocumentSnapshot::html>("html"),
              field<&DocumentSnapshot::headings>("headings"), field<&DocumentSnapshot::blocks>("blocks"),
              field<&DocumentSnapshot::replaced_bytes>("replaced_bytes", Presence::OmitWhenNone))

TOLV_DESCRIBE(FileStatus, field<&FileStatus::exists>("exists"), field<&FileStatus::modified_at>("modified_at", Opt),
              field<&FileStatus::source_hash>("source_hash", Opt))

TOLV_DESCRIBE(EmbeddedExportResult, field<&EmbeddedExportResult::embedded_count>("embedded_count"),
              field<&EmbeddedExportResult::skipped_count>("skipped_count"))

TOLV_DESCRIBE(ImageInsertResult, field<&ImageInsertResult::markdown>("markdown"),
              field<&ImageInsertResult::copied_to>("copied_to", Opt))

TOLV_DESCRIBE(AppSettings, field<&AppSettings::language>("language"), field<&AppSettings::theme>("theme"),
              field<&AppSettings::body_font>("body_font"), field<&AppSettings::code_font>("code_font"),
              field<&AppSettings::font_size>("font_size"), field<&AppSettings::line_height>("line_height"),
              field<&AppSettings::document_width>("document_width"),
              field<&AppSettings::print_paper>("print_paper"),
              field<&AppSettings::print_orientation>("print_orientation"),
              field<&AppSettings::print_margin>("print_margin"),
              field<&AppSettings::updates_auto_check>("updates_auto_check"),
              field<&AppSettings::update_channel>("update_channel"),
              field<&AppSettings::allow_remote_images>("allow_remote_images"),
              field<&AppSettings::document_import_consent_granted>("document_import_consent_granted", Def),
              field<&AppSettings::ai_enabled>("ai_enabled", Def))

TOLV_DESCRIBE(RecentDocumentInput, field<&RecentDocumentInput::path>("path"),
              field<&RecentDocumentInput::title>("title"))

TOLV_DESCRIBE(RecentDocument, field<&RecentDocument::path>("path"), field<&RecentDocument::title>("title"),
              field<&RecentDocument::last_opened_at>("last_opened_at"))

TOLV_DESCRIBE(PersistedFileBrowser, field<&PersistedFileBrowser::last_folder>("last_folder", Opt))

TOLV_DESCRIBE(FileBrowserEntry, field<&FileBrowserEntry::id>("id"), field<&FileBrowserEntry::name>("name"),
              field<&FileBrowserEntry::path>("path"), field<&FileBrowserEntry::kind>("kind"))

TOLV_DESCRIBE(FileBrowserDirectory, field<&FileBrowserDirectory::id>("id"),
              field<&FileBrowserDirectory::name>("name"), field<&FileBrowserDirectory::path>("path"),
              field<&FileBrowserDirectory::parent_available>("parent_available"),
              field<&FileBrowserDirectory::entries>("entries"))

TOLV_DESCRIBE(FileBrowserRenameResult, field<&FileBrowserRenameResult::directory>("directory"),
              field<&FileBrowserRenameResult::old_path>("old_path"),
              field<&FileBrowserRenameResult::new_path>("new_path"), field<&FileBrowserRenameResult::kind>("kind"))

TOLV_DESCRIBE(FileBrowserDeleteResult, field<&FileBrowserDeleteResult::directory>("directory"),
              field<&FileBrowserDeleteResult::deleted_path>("deleted_path"),
              field<&FileBrowserDeleteResult::kind>("kind"))

TOLV_DESCRIBE(FileBrowserCreateResult, field<&FileBrowserCreateResult::directory>("directory"),
              field<&FileBrowserCreateResult::entry>("entry"))

TOLV_DESCRIBE(FileBrowserChanged, field<&FileBrowserChanged::directory_id>("directory_id"))

TOLV_DESCRIBE(ClipboardImage, field<&ClipboardImage::mime>("mime"), field<&ClipboardImage::data_url>("data_url"))

TOLV_DESCRIBE(ClipboardContent, field<&ClipboardContent::text>("text"), field<&ClipboardContent::html>("html", Opt),
              field<&ClipboardContent::image>("image", Opt))

TOLV_DESCRIBE(OpenDocumentRequest, field<&OpenDocumentRequest::id>("id"),
              field<&OpenDocumentRequest::paths>("paths"))

TOLV_DESCRIBE(UpdateStatus, field<&UpdateStatus::state>("state"),
              field<&UpdateStatus::current_version>("current_version"),
              field<&UpdateStatus::available_version>("available_version", Opt),
              field<&UpdateStatus::notes>("notes", Opt))

TOLV_DESCRIBE(UpdateInstallProgress, field<&UpdateInstallProgress::phase>("phase"),
              field<&UpdateInstallProgress::downloaded>("downloaded"),
              field<&UpdateInstallProgress::total>("total", Opt))

TOLV_DESCRIBE(FileAssociationStatus, field<&FileAssociationStatus::supported>("supported"),
              field<&FileAssociationStatus::associated>("associated"),
              field<&FileAssociationStatus::handler>("handler", Opt),
              field<&FileAssociationStatus::message_key>("message_key", Opt))

TOLV_DESCRIBE(FileAssociationChange, field<&FileAssociationChange::supported>("supported"),
              field<&FileAssociationChange::associated>("associated"),
              field<&FileAssociationChange::handler>("handler", Opt),
              field<&FileAssociationChange::message_key>("message_key", Opt),
              field<&FileAssociationChange::opened_settings>("opened_settings"))

TOLV_DESCRIBE(AiEditDocumentContext, field<&AiEditDocumentContext::title>("title"),
              field<&AiEditDocumentContext::heading_path>("heading_path"))

TOLV_DESCRIBE(AiEditContext, field<&AiEditContext::before>("before"), field<&AiEditContext::selection>("selection"),
              field<&AiEditContext::after>("after"))

TOLV_DESCRIBE(AiEditRequest, field<&AiEditRequest::request_id>("request_id"),
              field<&AiEditRequest::prompt>("prompt"), field<&AiEditRequest::locale>("locale"),
              field<&AiEditRequest::document>("document"), field<&AiEditRequest::context>("context"))

TOLV_DESCRIBE(AiImageGenerationContext, field<&AiImageGenerationContext::selection>("selection"))

TOLV_DESCRIBE(AiImageGenerationRequest, field<&AiImageGenerationRequest::request_id>("request_id"),
              field<&AiImageGenerationRequest::prompt>("prompt"), field<&AiImageGenerationRequest::locale>("locale"),
              field<&AiImageGenerationRequest::document>("document"),
              field<&AiImageGenerationRequest::context>("context"))

TOLV_DESCRIBE(ImportDocumentRequest, field<&ImportDocumentRequest::path>("path"),
              field<&ImportDocumentRequest::request_id>("request_id", Opt))

TOLV_DESCRIBE(AiImageTolvContext, field<&AiImageTolvContext::locale>("locale"),
              field<&AiImageTolvContext::document>("document"), field<&AiImageTolvContext::context>("context"))

TOLV_DESCRIBE(AiImageRequestBody, field<&AiImageRequestBody::prompt>("prompt"),
              field<&AiImageRequestBody::request_id>("request_id"),
              field<&AiImageRequestBody::tolv_context>("tolv_context", Presence::OmitWhenNone))

TOLV_DESCRIBE(AiEditResult, field<&AiEditResult::markdown>("markdown"))

TOLV_DESCRIBE(PendingResponse, field<&PendingResponse::access_token>("access_token", OptEnd, "accessToken"),
              field<&PendingResponse::refresh_token>("refresh_token", OptEnd, "refreshToken"),
              field<&PendingResponse::user_email>("user_email", OptEnd, "userEmail"))

TOLV_DESCRIBE(RefreshResponse,
              field<&RefreshResponse::access_token>("access_token", Presence::Required, "accessToken"),
              field<&RefreshResponse::refresh_token>("refresh_token", Presence::Required, "refreshToken"),
              field<&RefreshResponse::user_email>("user_email", OptEnd, "userEmail"),
              field<&RefreshResponse::expires_at>("expires_at", OptEnd, "expiresAt"),
              field<&RefreshResponse::expires_in>("expires_in", OptEnd, "expiresIn"))

TOLV_DESCRIBE(ZarnParseOutput, field<&ZarnParseOutput::markdown>("markdown"))

TOLV_DESCRIBE(ZarnParseResponse, field<&ZarnParseResponse::output>("output"))

TOLV_DESCRIBE(ZarnImageData, field<&ZarnImageData::type>("type"), field<&ZarnImageData::value>("value"))

TOLV_DESCRIBE(ZarnImageResponse, field<&ZarnImageResponse::data>("data"))

TOLV_DESCRIBE(StoredSession, field<&StoredSession::refresh_token>("refresh_token"),
              field<&StoredSession::user_email>("user_email", Opt),
              field<&StoredSession::api_base_url>("api_base_url", OptEnd))

TOLV_DESCRIBE(EncryptedSessionFile, field<&EncryptedSessionFile::version>("version"),
              field<&EncryptedSessionFile::nonce>("nonce"), field<&EncryptedSessionFile::ciphertext>("ciphertext"))

TOLV_DESCRIBE(ZarnAuthStatus, field<&ZarnAuthStatus::is_authenticated>("is_authenticated"),
              field<&ZarnAuthStatus::user_email>("user_email", Opt),
              field<&ZarnAuthStatus::token_expires_at>("token_expires_at", Opt))

TOLV_DESCRIBE(ZarnSignInStart, field<&ZarnSignInStart::code>("code"), field<&ZarnSignInStart::login_url>("login_url"))
