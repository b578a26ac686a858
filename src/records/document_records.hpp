#pragma once
// Records that travel between the page and the document commands. Their JSON forms live beside them in records/.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolv::records {

enum class LineEnding { LF, CRLF };
enum class EncodingKind { Utf8, Utf8Bom };
enum class PdfPaper { A4, Letter };
enum class PdfOrientation { Portrait, Landscape };
enum class PdfMargin { Narrow, Normal, Wide };

struct SaveRequest {
  std::string path;
  std::string source;
  LineEnding line_ending = LineEnding::LF;
  EncodingKind encoding = EncodingKind::Utf8;
  bool operator==(SaveRequest const&) const = default;
};

struct ExportMarkdownRequest {
  std::string path;
  std::optional<std::string> source_document_path;
  std::string source;
  LineEnding line_ending = LineEnding::LF;
  EncodingKind encoding = EncodingKind::Utf8;
  bool operator==(ExportMarkdownRequest const&) const = default;
};

struct PdfPrintOptions {
  PdfPaper paper = PdfPaper::A4;
  PdfOrientation orientation = PdfOrientation::Portrait;
  PdfMargin margin = PdfMargin::Normal;
  bool operator==(PdfPrintOptions const&) const = default;
};

struct Heading {
  std::string id;
  uint8_t level = 1;
  std::string title;
  uint64_t source_start = 0;
  uint64_t source_end = 0;
  std::vector<Heading> children;
  bool operator==(Heading const&) const = default;
};

struct Block {
  std::string id;
  std::string kind;  // heading, paragraph, list, blockquote, table, code, math, mermaid, image
  uint64_t source_start = 0;
  uint64_t source_end = 0;
  std::string html;
  std::string source;
  bool operator==(Block const&) const = default;
};

struct DocumentSnapshot {
  std::string id;
  std::optional<std::string> path;
  std::string title;
  std::string source;
  std::string source_hash;
  std::optional<int64_t> modified_at;
  LineEnding line_ending = LineEnding::LF;
  EncodingKind encoding = EncodingKind::Utf8;
  bool dirty = false;
  std::string html;
  std::vector<Heading> headings;
  std::vector<Block> blocks;
  // For a file that is not valid UTF-8: how many of its bytes show as U+FFFD, so that a save would change them.
  // None (and no key in the JSON form) for every other snapshot.
  std::optional<uint64_t> replaced_bytes;
  bool operator==(DocumentSnapshot const&) const = default;
};

struct FileStatus {
  bool exists = false;
  std::optional<int64_t> modified_at;
  std::optional<std::string> source_hash;
  bool operator==(FileStatus const&) const = default;
};

struct EmbeddedExportResult {
  uint64_t embedded_count = 0;
  uint64_t skipped_count = 0;
  bool operator==(EmbeddedExportResult const&) const = default;
};

struct ImageInsertResult {
  std::string markdown;
  std::optional<std::string> copied_to;
  bool operator==(ImageInsertResult const&) const = default;
};

}  // namespace tolv::records
