/*
 * Keeps the recent documents list in a state file, newest recorded entry first. The operations
 * that take a RecentLock hold it from start to end while they load the list, change or search it,
 * and save it if changed. load_recent_list and save_recent_list take no lock themselves, so other
 * callers must see to that. Loading passes the entries through sanitize_recent_list, so the
 * operations work on a capped list without repeated paths.
 */
#include "file_access/recent_documents.hpp"

#include <chrono>
#include <optional>
#include <set>

#include "support/extensions.hpp"
#include "support/path_parts.hpp"
#include "file_access/state_files.hpp"
#include "records/record_json.hpp"
#include "support/path_keys.hpp"
#include "support/text.hpp"

namespace tolv::file_access {
namespace {

// Appends the white-space-separated pieces of `text`, one blank between them, until `out` holds `limit` code
// points; answers the count held.
size_t append_collapsed(std::string& out, std::string_view text, size_t limit) {
  size_t count = 0;
  size_t pos = 0;
  bool pending_blank = false;
  while (pos < text.size() && count < limit) {
    size_t start = pos;
    char32_t cp = text::next_code_point(text, pos);
    if (text::is_white_space(cp)) {
      // A blank is owed only once something was written and is paid only when another piece
      // follows, so white space at either end vanishes. With a limit of 5, "  a  b " gives "a b"
      // and the count 3.
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) {
      out += ' ';
      pending_blank = false;
      if (++count == limit) break;
    }
    // Copies the bytes the code point was read from, so a multi-byte character goes in whole and
    // counts as one.
    out.append(text.substr(start, pos - start));
    ++count;
  }
  return count;
}

int64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before the epoch gives 0 rather than a negative time.
  return seconds < 0 ? 0 : static_cast<int64_t>(seconds);
}

AppResult<std::string> normalized(std::string_view path) {
  auto result = normalize_path(path);
  if (!result) return unexpected(AppError::io(result.error()));
  return std::move(*result);
}

// The entries of a list that failed to read as a whole: each damaged entry is dropped, the others stay.
RecentList readable_entries(std::string_view text) {
  RecentList list;
  auto tree = records::parse_json_text(text);
  // Text that is not JSON, or not an array, gives an empty list instead of an error.
  if (!tree || !tree->is_array()) return list;
  for (auto const& item : *tree)
    if (auto entry = records::read_value<RecentDocument>(item)) list.push_back(std::move(*entry));
  return list;
}

}  // namespace

std::string recent_document_title(std::string_view title, std::string_view path) {
  std::string out;
  append_collapsed(out, title, kRecentTitleLimit);
  if (out.empty()) {
    // A title of white space alone collapses to nothing, so the file name takes its place, under
    // the same limit.
    auto name = file_name(path);
    if (name && text::is_valid_utf8(*name)) {
      append_collapsed(out, *name, kRecentTitleLimit);
    } else {
      out = "Untitled.md";
    }
  }
  return out;
}

bool same_document_path(std::string_view a, std::string_view b) { return a == b || resolve_path(a) == resolve_path(b); }

RecentList sanitize_recent_list(RecentList const& list) {
  RecentList kept;
  // Each entry's key is found once: a long foreign list costs one resolve per entry, not one per pair.
  std::set<std::string, std::less<>> kept_paths, kept_keys;
  for (RecentDocument const& entry : list) {
    if (kept.size() == kRecentLimit) break;
    if (text::is_blank(entry.path) || !is_markdown_path(entry.path)) continue;
    // The plain text check comes first and spares an exact repeat the resolve. Two spellings with
    // one key are caught below; the earlier entry stays in both cases, so order decides which
    // title and time survive.
    if (kept_paths.contains(entry.path)) continue;
    std::string key = resolve_path(entry.path);
    if (kept_keys.contains(key)) continue;
    kept_paths.insert(entry.path);
    kept_keys.insert(std::move(key));
    kept.push_back({entry.path, recent_document_title(entry.title, entry.path),
                    entry.last_opened_at > 0 ? entry.last_opened_at : 0});
  }
  return kept;
}

AppResult<RecentList> load_recent_list() {
  auto path = state_file_path(kRecentDocumentsFile);
  if (!path) return unexpected(path.error());
  auto text = read_state_file(*path);
  if (!text) return unexpected(text.error());
  // No stored text means an empty list, not a failure.
  if (!*text) return RecentList{};
  auto parsed = records::parse_recent_documents(**text);
  // Entries are read one by one only when strict parsing fails, so one damaged entry does not cost
  // the whole list.
  return sanitize_recent_list(parsed ? *parsed : readable_entries(**text));
}

AppResult<RecentList> save_recent_list(RecentList list) {
  if (auto written = write_state_file(kRecentDocumentsFile, records::recent_documents_to_json_pretty(list)); !written)
    return unexpected(written.error());
  return list;
}

AppResult<RecentList> list_recent_documents(RecentLock& lock) {
  auto hold = lock.lock();
  return load_recent_list();
}

AppResult<RecentList> record_recent_entry(RecentLock& lock, records::RecentDocumentInput const& input) {
  // Held until the save is done; otherwise two windows could load the same list and the later save
  // would lose the other's entry.
  auto hold = lock.lock();
  auto path = normalized(input.path);
  if (!path) return unexpected(path.error());
  if (!is_markdown_path(*path)) return unexpected(AppError::unsupported_document());
  auto list = load_recent_list();
  if (!list) return unexpected(list.error());
  std::string key = display_path(*path);
  RecentList next;
  // The new entry goes first and older entries for the same document are left out, so reopening
  // moves it to the top. With a full list and a new document, next is one over kRecentLimit, and
  // sanitizing before the save drops the last.
  next.push_back({key, recent_document_title(input.title, *path), now_seconds()});
  for (auto& entry : *list)
    if (!same_document_path(entry.path, key)) next.push_back(std::move(entry));
  return save_recent_list(sanitize_recent_list(next));
}

AppResult<RecentList> remove_recent_entry(RecentLock& lock, std::string_view path) {
  auto hold = lock.lock();
  auto list = load_recent_list();
  if (!list) return unexpected(list.error());
  // A path that is not listed is no error: the list is saved again with the same entries.
  RecentList next;
  for (auto& entry : *list)
    if (!same_document_path(entry.path, path)) next.push_back(std::move(entry));
  return save_recent_list(std::move(next));
}

AppResult<std::string> find_recent_document(RecentLock& lock, std::string_view path) {
  auto hold = lock.lock();
  auto target = normalized(path);
  if (!target) return unexpected(target.error());
  auto list = load_recent_list();
  if (!list) return unexpected(list.error());
  // Entries are stored as display text, so the search uses that form, but the normalised path is
  // returned because it still has the original bytes.
  std::string text = display_path(*target);
  for (auto const& entry : *list)
    if (same_document_path(entry.path, text)) return std::move(*target);
  return unexpected(AppError::outside_document_folder());
}

}  // namespace tolv::file_access
