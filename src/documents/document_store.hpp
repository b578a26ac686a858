#pragma once
// The document store: Markdown files read into snapshots, saved and exported through an atomic replace with the
// chosen line endings and encoding, their status on disk, links between documents, and the extension tests.
// Approvals are the command bodies' business; nothing here looks at them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/document_records.hpp"
#include "support/app_error.hpp"
#include "support/atomic_file.hpp"
#include "support/extensions.hpp"
#include "support/path_parts.hpp"

namespace tolv::documents {

// open_document: the normalised file, decoded, rendered, its local images inlined.
AppResult<records::DocumentSnapshot> read_document_file(std::string const& path);

// render_markdown: a snapshot of text that lives in a window. The path is taken as given and no file is read.
records::DocumentSnapshot snapshot_from_source(std::string const& source, std::optional<std::string> const& path);

// save_document: converts and replaces the file atomically, then answers the snapshot of the file on disk, with
// the request's path unchanged. Its bytes are read back only when the file found there is not the one just written.
// With a checked target the file is written exactly there (AtomicWriteOptions::checked).
AppResult<records::DocumentSnapshot> write_document_file(records::SaveRequest const& request,
                                                         CheckedTarget const* checked = nullptr);

// stat_document: with a known time equal to the file's, answers from the metadata alone.
AppResult<records::FileStatus> document_file_status(std::string const& path,
                                                    std::optional<int64_t> known_modified_at);

// export_markdown_with_embedded_images: with a source document, its local images become data URLs.
AppResult<records::EmbeddedExportResult> write_markdown_export(records::ExportMarkdownRequest const& request,
                                                               CheckedTarget const* checked = nullptr);

// The normalised path of a relative Markdown link that stays inside the current document's folder.
AppResult<std::string> resolve_linked_document_path(std::string const& current_document, std::string_view link);

// The snapshot of converted Markdown that has no file yet (dirty, titled after the imported file).
records::DocumentSnapshot imported_document_snapshot(std::string const& markdown, std::string const& imported_path,
                                                     std::optional<std::string> const& request_id);

struct DecodedDocument {
  std::string text;
  bool had_signature = false;
  uint64_t replaced_bytes = 0;  // the bytes that became U+FFFD
};
// A leading EF BB BF is dropped and noted; invalid UTF-8 becomes U+FFFD and is counted.
DecodedDocument decode_document_bytes(std::string_view bytes);

// SHA-256 of the text, 64 lowercase hexadecimal digits.
std::string content_hash_hex(std::string_view text);

// CRLF -> LF, then LF -> CRLF when asked, then the signature for Utf8Bom. A lone CR stays.
std::string convert_line_endings(std::string_view text, records::LineEnding line_ending,
                                 records::EncodingKind encoding);

// The atomic replace of documents and exports (temporary file beside the target, fsync, rename, folder fsync; a
// symbolic link is written through to its file).
AppResult<void> write_atomically(std::string const& target, std::string_view bytes,
                                 AtomicWriteOptions const& options = {});

}  // namespace tolv::documents
