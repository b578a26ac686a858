#include "documents/document_store.hpp"

#include <sys/stat.h>

#include "asset_resolver/local_sources.hpp"
#include "documents/line_endings.hpp"
#include "documents/render_memo.hpp"
#include "support/file_io.hpp"
#include "support/path_keys.hpp"
#include "support/sha256.hpp"
#include "support/text.hpp"

namespace tolv::documents {
namespace {

using records::DocumentSnapshot;
using records::EncodingKind;
using records::LineEnding;

constexpr std::string_view kSignature = "\xEF\xBB\xBF";
constexpr char const* kUntitled = "Untitled.md";

DecodedDocument decode_owned(std::string&& bytes) {
  DecodedDocument out;
  std::string_view body = bytes;
  if (body.starts_with(kSignature)) {
    body.remove_prefix(kSignature.size());
    out.had_signature = true;
  }
  if (!text::is_valid_utf8(body)) {
    out.text = text::lossy_utf8(body);
    out.replaced_bytes = text::invalid_utf8_byte_count(body);
    return out;
  }
  // Valid text, the usual case, keeps its buffer.
  if (out.had_signature) bytes.erase(0, kSignature.size());
  out.text = std::move(bytes);
  return out;
}

LineEnding line_ending_of(std::string_view text) {
  return text.find("\r\n") != std::string_view::npos ? LineEnding::CRLF : LineEnding::LF;
}

// A name that is not UTF-8 shows its bytes through U+FFFD, as every path text does on this platform.
std::string title_of(std::string_view path) {
  auto name = file_name(path);
  if (!name || name->empty()) return kUntitled;
  return text::lossy_utf8(*name);
}

// Everything but the identity fields, which each caller fills its own way. `known` is the memo's render of
// this very text when the caller has it already.
DocumentSnapshot rendered_snapshot(std::string text, std::optional<std::string> const& image_base,
                                   std::optional<MemoRender> known = std::nullopt,
                                   std::optional<LineEnding> known_line_ending = std::nullopt) {
  DocumentSnapshot snapshot;
  snapshot.line_ending = known_line_ending ? *known_line_ending : line_ending_of(text);
  MemoRender memo = known ? std::move(*known) : render_with_memo(text);
  snapshot.source_hash = std::move(memo.source_hash);
  snapshot.html = std::move(memo.rendered.html);
  snapshot.headings = std::move(memo.rendered.headings);
  snapshot.blocks = std::move(memo.rendered.blocks);
  if (image_base && memo.has_img_tag) asset_resolver::inline_local_images_in_html(snapshot.html, *image_base);
  snapshot.source = std::move(text);
  return snapshot;
}

// The snapshot of a file whose text (without its signature) is `text`, with `metadata` from the file itself.
// `path` is the path it is known by (its text names the snapshot, its file name gives the title) and the one whose
// folder the local images come from.
DocumentSnapshot file_snapshot(std::string text, bool had_signature, struct stat const& metadata,
                               std::string const& path, std::optional<MemoRender> known,
                               std::optional<LineEnding> known_line_ending = std::nullopt) {
  std::string path_text = display_path(path);
  DocumentSnapshot snapshot = rendered_snapshot(std::move(text), path, std::move(known), known_line_ending);
  snapshot.encoding = had_signature ? EncodingKind::Utf8Bom : EncodingKind::Utf8;
  snapshot.modified_at = modified_ms(metadata);
  snapshot.title = title_of(path);
  snapshot.id = short_hash(path_text);
  snapshot.path = std::move(path_text);
  snapshot.dirty = false;
  return snapshot;
}

// A snapshot of file bytes as they lie on disk.
DocumentSnapshot snapshot_from_file(FileContents&& file, std::string const& path) {
  bool had_signature = std::string_view(file.bytes).starts_with(kSignature);
  std::string_view body = std::string_view(file.bytes).substr(had_signature ? kSignature.size() : 0);
  // Bytes equal to the text just rendered (a save of what the window shows) are known to be valid already.
  std::optional<MemoRender> known = memo_for_valid_text(body);
  std::string text;
  uint64_t replaced = 0;
  if (known) {
    if (had_signature) file.bytes.erase(0, kSignature.size());
    text = std::move(file.bytes);
  } else {
    DecodedDocument decoded = decode_owned(std::move(file.bytes));
    text = std::move(decoded.text);
    replaced = decoded.replaced_bytes;
  }
  DocumentSnapshot snapshot = file_snapshot(std::move(text), had_signature, file.metadata, path, std::move(known));
  // The window must hear that saving this text would not give the file's bytes back.
  if (replaced > 0) snapshot.replaced_bytes = replaced;
  return snapshot;
}

// Saving and exporting refuse a target that exists and may not be written; nothing is written before this test.
AppResult<void> ensure_target_writable(std::string const& target) {
  auto meta = file_metadata(target);
  if (!meta) return {};
  if (is_read_only(target, *meta)) return unexpected(AppError::read_only());
  return {};
}

bool same_file(std::string const& a, std::string const& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool every_line_feed_after_carriage_return(std::string_view text) {
  for (size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', nl + 1))
    if (nl == 0 || text[nl - 1] != '\r') return false;
  return true;
}

std::string_view cut_at(std::string_view text, char c) {
  size_t pos = text.find(c);
  return pos == std::string_view::npos ? text : text.substr(0, pos);
}

}  // namespace

DecodedDocument decode_document_bytes(std::string_view bytes) { return decode_owned(std::string(bytes)); }

std::string content_hash_hex(std::string_view text) { return sha256_hex(text); }

std::string convert_line_endings(std::string_view text, LineEnding line_ending, EncodingKind encoding) {
  std::string out;
  out.reserve(text.size() + (line_ending == LineEnding::CRLF ? text.size() / 16 : 0) + kSignature.size());
  if (encoding == EncodingKind::Utf8Bom) out += kSignature;
  // Copies whole runs between line feeds; only the break itself is rewritten.
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    size_t end = nl > pos && text[nl - 1] == '\r' ? nl - 1 : nl;
    out.append(text.substr(pos, end - pos));
    out += line_ending == LineEnding::CRLF ? "\r\n" : "\n";
    pos = nl + 1;
  }
  return out;
}

AppResult<void> write_atomically(std::string const& target, std::string_view bytes,
                                 AtomicWriteOptions const& options) {
  return write_file_atomic(target, bytes, options);
}

AppResult<DocumentSnapshot> read_document_file(std::string const& path) {
  if (!is_markdown_path(path)) return unexpected(AppError::unsupported_document());
  auto normalized = normalize_path(path);
  if (!normalized) return unexpected(AppError::io(normalized.error()));
  auto file = read_regular_file(*normalized);
  if (!file) return unexpected(std::move(file).error());
  return snapshot_from_file(std::move(*file), *normalized);
}

DocumentSnapshot snapshot_from_source(std::string const& source, std::optional<std::string> const& path) {
  DocumentSnapshot snapshot = rendered_snapshot(source, path);
  snapshot.modified_at = std::nullopt;
  snapshot.encoding = EncodingKind::Utf8;
  snapshot.dirty = false;
  if (path) {
    // The text of the path, as a snapshot read from the file has it; the bytes served the local images.
    snapshot.path = display_path(*path);
    snapshot.title = title_of(*path);
    snapshot.id = short_hash(*snapshot.path);
  } else {
    snapshot.path = std::nullopt;
    snapshot.title = kUntitled;
    snapshot.id = short_hash(snapshot.source_hash);
  }
  return snapshot;
}

AppResult<DocumentSnapshot> write_document_file(records::SaveRequest const& request, CheckedTarget const* checked) {
  if (!is_markdown_path(request.path)) return unexpected(AppError::unsupported_document());
  if (auto writable = ensure_target_writable(checked ? checked->key : request.path); !writable)
    return unexpected(std::move(writable).error());
  // Text without a signature whose line breaks are the requested ones already is its own disk form: LF text
  // without a carriage return, or text whose every line feed follows a carriage return. The text just rendered (a
  // save of what the window shows) is known to the memo, which has looked for carriage returns already.
  std::optional<MemoMatch> rendered;
  if (!std::string_view(request.source).starts_with(kSignature)) rendered = match_memo_for_valid_text(request.source);
  bool lf = request.line_ending == LineEnding::LF;
  bool as_is = request.encoding == EncodingKind::Utf8 &&
               (lf ? (rendered ? !rendered->has_carriage_return : request.source.find('\r') == std::string::npos)
                   : every_line_feed_after_carriage_return(request.source));
  std::string converted;
  // A file that mixes both line ends keeps each unchanged line's own; only changed lines get the requested one.
  if (!lf) {
    if (auto old = read_regular_file(checked ? checked->key : request.path)) {
      DecodedDocument decoded = decode_owned(std::move(old->bytes));
      if (has_mixed_line_endings(decoded.text)) {
        if (request.encoding == EncodingKind::Utf8Bom) converted = kSignature;
        converted += crlf_keeping_old_endings(request.source, decoded.text);
        as_is = false;
      }
    }
  }
  if (!as_is && converted.empty()) converted = convert_line_endings(request.source, request.line_ending, request.encoding);
  std::string_view bytes = as_is ? std::string_view(request.source) : std::string_view(converted);
  struct stat written {};
  AtomicWriteOptions options;
  options.written = &written;
  options.checked = checked;
  if (auto done = write_atomically(request.path, bytes, options); !done) return unexpected(std::move(done).error());
  // The file at the path is still the one just written, untouched since (same inode, size and modification time):
  // its bytes are the ones in hand, so only its metadata is read. Anything else is read back from disk.
  if (auto now = file_metadata(request.path); now && is_same_unchanged_file(written, *now)) {
    // When the file's text (its bytes less the signature written) is the text just rendered, as it is whenever the
    // conversion found nothing to change, the render it follows is taken over, not copied.
    bool signature = request.encoding == EncodingKind::Utf8Bom;
    std::string_view body = bytes.substr(signature ? kSignature.size() : 0);
    if (rendered && (as_is || body == request.source)) {
      MemoTaken taken = take_memo(std::move(*rendered));
      return file_snapshot(std::move(taken.source), signature, *now, request.path, std::move(taken.render),
                           as_is && lf ? std::optional(LineEnding::LF) : std::nullopt);
    }
    FileContents file;
    file.bytes = as_is ? std::string(bytes) : std::move(converted);
    file.metadata = *now;
    return snapshot_from_file(std::move(file), request.path);
  }
  auto file = read_regular_file(request.path);
  if (!file) return unexpected(std::move(file).error());
  return snapshot_from_file(std::move(*file), request.path);
}

AppResult<records::FileStatus> document_file_status(std::string const& path,
                                                    std::optional<int64_t> known_modified_at) {
  auto meta = file_metadata(path);
  if (!meta) return records::FileStatus{false, std::nullopt, std::nullopt};
  auto ms = modified_ms(*meta);
  if (known_modified_at && ms && *known_modified_at == *ms) return records::FileStatus{true, ms, std::nullopt};
  if (!ms && !known_modified_at) return records::FileStatus{true, std::nullopt, std::nullopt};
  std::optional<std::string> hash;
  if (auto file = read_regular_file(path)) hash = content_hash_hex(decode_owned(std::move(file->bytes)).text);
  return records::FileStatus{true, ms, std::move(hash)};
}

AppResult<records::EmbeddedExportResult> write_markdown_export(records::ExportMarkdownRequest const& request,
                                                               CheckedTarget const* checked) {
  if (!is_markdown_path(request.path)) return unexpected(AppError::unsupported_document());
  std::string const& target = checked ? checked->key : request.path;
  if (auto writable = ensure_target_writable(target); !writable) return unexpected(std::move(writable).error());

  records::EmbeddedExportResult counts;
  std::string text;
  if (!request.source_document_path) {
    text = request.source;
  } else {
    auto source_document = normalize_path(*request.source_document_path);
    if (!source_document) return unexpected(AppError::io(source_document.error()));
    // A hard link or a second name of the source is the same file too.
    if (file_metadata(target) &&
        (resolve_path(target) == resolve_path(*source_document) || same_file(target, *source_document)))
      return unexpected(AppError::export_target_is_source());
    if (!is_markdown_path(*request.source_document_path)) return unexpected(AppError::unsupported_document());
    auto embedded = asset_resolver::embed_local_images_in_markdown(request.source, *source_document);
    text = std::move(embedded.text);
    counts = {embedded.embedded_count, embedded.skipped_count};
  }
  std::string bytes = convert_line_endings(text, request.line_ending, request.encoding);
  AtomicWriteOptions options;
  options.checked = checked;
  if (auto written = write_atomically(request.path, bytes, options); !written)
    return unexpected(std::move(written).error());
  return counts;
}

AppResult<std::string> resolve_linked_document_path(std::string const& current_document, std::string_view link) {
  std::string_view target = text::trim(link);
  if (target.empty() || target.starts_with('#')) return unexpected(AppError::missing_document_path());
  if (target.find("://") != std::string_view::npos || text::ascii_istarts_with(target, "mailto:") ||
      target.find(':') != std::string_view::npos)
    return unexpected(AppError::unsupported_document());
  std::string decoded = text::percent_decode(text::trim(cut_at(cut_at(target, '#'), '?')));
  if (!text::is_valid_utf8(decoded)) return unexpected(AppError::missing_document_path());
  if (decoded.starts_with('/') || has_parent_dir_component(decoded))
    return unexpected(AppError::outside_document_folder());
  if (!is_markdown_path(decoded)) return unexpected(AppError::unsupported_document());

  auto current = normalize_path(current_document);
  if (!current) return unexpected(AppError::io(current.error()));
  auto folder = parent_folder(*current);
  if (!folder || folder->empty()) return unexpected(AppError::missing_document_path());
  auto linked = normalize_path(join_path(*folder, decoded));
  if (!linked) return unexpected(AppError::io(linked.error()));
  if (!is_inside_without_links(*folder, *linked)) return unexpected(AppError::outside_document_folder());
  return std::move(*linked);
}

DocumentSnapshot imported_document_snapshot(std::string const& markdown, std::string const& imported_path,
                                            std::optional<std::string> const& request_id) {
  DocumentSnapshot snapshot = snapshot_from_source(markdown, std::nullopt);
  std::string stem = "Imported";
  if (auto raw = file_stem(imported_path); raw && text::is_valid_utf8(*raw)) {
    std::string_view trimmed = text::trim(*raw);
    while (trimmed.starts_with('.')) trimmed.remove_prefix(1);
    if (!text::is_blank(trimmed)) stem = std::string(trimmed);
  }
  snapshot.title = stem + ".md";
  snapshot.id = short_hash("import:" + request_id.value_or("") + ":" + snapshot.source_hash);
  snapshot.path = std::nullopt;
  snapshot.modified_at = std::nullopt;
  snapshot.dirty = true;
  return snapshot;
}

}  // namespace tolv::documents
