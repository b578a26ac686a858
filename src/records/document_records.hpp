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
};

struct ExportMarkdownRequest {
  std::string path;
  std::optional<std::string> source_document_path;
  std::string source;
  LineEnding line_ending = LineEnding::LF;
  EncodingKind encoding = EncodingKind::Utf8;
};

struct PdfPrintOptions {
  PdfPaper paper = PdfPaper::A4;
  PdfOrientation orientation = PdfOrientation::Portrait;
  PdfMargin margin = PdfMargin::Normal;
};

struct Heading {
  std::string id;
  uint8_t level = 1;
  std::string title;
  uint64_t source_start = 0;
  uint64_t source_end = 0;
  std::vector<Heading> children;
};

struct Block {
  std::string id;
  std::string kind;  // heading, paragraph, list, blockquote, table, code, math, mermaid, image
  uint64_t source_start = 0;
  uint64_t source_end = 0;
  std::string html;
  std::string source;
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
};

struct FileStatus {
  bool exists = false;
  std::optional<int64_t> modified_at;
  std::optional<std::string> source_hash;
};

struct EmbeddedExportResult {
  uint64_t embedded_count = 0;
  uint64_t skipped_count = 0;
};

struct ImageInsertResult {
  std::string markdown;
  std::optional<std::string> copied_to;
};

}  // namespace tolv::records
