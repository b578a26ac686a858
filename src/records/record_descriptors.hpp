/*
 * Ties each enum and record type to the tables that the JSON templates look up by type. TOLV_ENUM
 * gives the texts of an enum right here, in order, while TOLV_RECORD names just the type. Generic
 * code then asks EnumTraits or RecordTraits for the table, as record_json.cpp does. A record type
 * has to be listed here before read_value, read_text or write_json can work on it, so the header
 * that defines it is included above.
 */
#pragma once
// Every record and enum of the system, described for the JSON engine (records/json.hpp). The fields, keys,
// presence and variant texts stand in record_descriptors.cpp.
#include "records/ai_records.hpp"
#include "records/document_records.hpp"
#include "records/file_access_records.hpp"
#include "records/json_codec.hpp"
#include "records/service_records.hpp"
#include "records/settings_records.hpp"
#include "records/shell_records.hpp"

// The place of a text is the value of its enumerator: enum_from_name finds "CRLF" at index 1 and
// casts 1 to LineEnding. Texts and enumerators must therefore be reordered together.
TOLV_ENUM(tolv::records::LineEnding, "LF", "CRLF");
TOLV_ENUM(tolv::records::EncodingKind, "Utf8", "Utf8Bom");
TOLV_ENUM(tolv::records::PdfPaper, "A4", "Letter");
TOLV_ENUM(tolv::records::PdfOrientation, "portrait", "landscape");
// AppSettings keeps its print choices as plain strings, "normal" by default for the margin, so a
// text renamed here no longer matches settings that were already saved.
TOLV_ENUM(tolv::records::PdfMargin, "narrow", "normal", "wide");
TOLV_ENUM(tolv::records::FileBrowserEntryKind, "directory", "markdown");

// Documents.
TOLV_RECORD(tolv::records::SaveRequest);
TOLV_RECORD(tolv::records::ExportMarkdownRequest);
TOLV_RECORD(tolv::records::PdfPrintOptions);
TOLV_RECORD(tolv::records::Heading);
TOLV_RECORD(tolv::records::Block);
TOLV_RECORD(tolv::records::DocumentSnapshot);
TOLV_RECORD(tolv::records::FileStatus);
TOLV_RECORD(tolv::records::EmbeddedExportResult);
TOLV_RECORD(tolv::records::ImageInsertResult);

// Settings.
TOLV_RECORD(tolv::records::AppSettings);

// File access.
TOLV_RECORD(tolv::records::RecentDocumentInput);
TOLV_RECORD(tolv::records::RecentDocument);
TOLV_RECORD(tolv::records::PersistedFileBrowser);
TOLV_RECORD(tolv::records::FileBrowserEntry);
TOLV_RECORD(tolv::records::FileBrowserDirectory);
TOLV_RECORD(tolv::records::FileBrowserRenameResult);
TOLV_RECORD(tolv::records::FileBrowserDeleteResult);
TOLV_RECORD(tolv::records::FileBrowserCreateResult);
TOLV_RECORD(tolv::records::FileBrowserChanged);
TOLV_RECORD(tolv::records::ClipboardImage);
TOLV_RECORD(tolv::records::ClipboardContent);

// Shell.
TOLV_RECORD(tolv::records::OpenDocumentRequest);
TOLV_RECORD(tolv::records::UpdateStatus);
TOLV_RECORD(tolv::records::UpdateInstallProgress);
TOLV_RECORD(tolv::records::FileAssociationStatus);
TOLV_RECORD(tolv::records::FileAssociationChange);

// AI requests.
TOLV_RECORD(tolv::records::AiEditDocumentContext);
TOLV_RECORD(tolv::records::AiEditContext);
TOLV_RECORD(tolv::records::AiEditRequest);
TOLV_RECORD(tolv::records::AiImageGenerationContext);
TOLV_RECORD(tolv::records::AiImageGenerationRequest);
TOLV_RECORD(tolv::records::ImportDocumentRequest);
TOLV_RECORD(tolv::records::AiImageTolvContext);
TOLV_RECORD(tolv::records::AiImageRequestBody);
TOLV_RECORD(tolv::records::AiEditResult);

// Service answers and the session.
TOLV_RECORD(tolv::records::PendingResponse);
TOLV_RECORD(tolv::records::RefreshResponse);
// ZarnParseResponse holds this record as a field, so it needs a description of its own too.
TOLV_RECORD(tolv::records::ZarnParseOutput);
TOLV_RECORD(tolv::records::ZarnParseResponse);
TOLV_RECORD(tolv::records::ZarnImageData);
TOLV_RECORD(tolv::records::ZarnImageResponse);
TOLV_RECORD(tolv::records::StoredSession);
TOLV_RECORD(tolv::records::EncryptedSessionFile);
TOLV_RECORD(tolv::records::ZarnAuthStatus);
TOLV_RECORD(tolv::records::ZarnSignInStart);
