#pragma once
// The recent-documents list: recent-documents.json in the application-data folder, newest first, shared by every
// window. Every list handed out has been cleaned, whatever the file holds: at most 50 distinct Markdown entries
// with clean titles and times. The public operations hold the recent lock from their first step to their last,
// so a load and the save after it are one step for every other operation.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "records/file_access_records.hpp"
#include "support/app_error.hpp"
#include "support/poison_lock.hpp"

namespace tolv::file_access {

using records::RecentDocument;
using RecentList = std::vector<RecentDocument>;
// Guards nothing but the file; AppState owns it.
using RecentLock = PoisonLock<>;

inline constexpr std::string_view kRecentDocumentsFile = "recent-documents.json";
inline constexpr size_t kRecentLimit = 50;
inline constexpr size_t kRecentTitleLimit = 160;  // code points

// Runs of white space become one blank, none at either end; an empty result becomes the path's file name (when it
// is valid UTF-8), else "Untitled.md"; then the first 160 code points.
std::string recent_document_title(std::string_view title, std::string_view path);
// Byte-equal texts, or equal path keys.
bool same_document_path(std::string_view a, std::string_view b);
// Keeps, in order, entries with a non-blank Markdown path not of a document already kept; cleans each kept title,
// a negative time becomes 0; stops after 50.
RecentList sanitize_recent_list(RecentList const& list);

// Callers hold the recent lock. A missing file or text that is not a JSON array is an empty list; in an array, each
// entry that is not a whole RecentDocument is dropped and the others kept. A file that cannot be read, or is not
// UTF-8, is AppError::io. Loading never writes.
AppResult<RecentList> load_recent_list();
// The pretty list, "[]" when empty, replacing the file whole.
AppResult<RecentList> save_recent_list(RecentList list);

AppResult<RecentList> list_recent_documents(RecentLock& lock);
// The normalised document first, with the current time; the previous entries of that document leave.
AppResult<RecentList> record_recent_entry(RecentLock& lock, records::RecentDocumentInput const& input);
// Drops every entry of that document (the path as given, not normalised) and saves, even when nothing changed.
AppResult<RecentList> remove_recent_entry(RecentLock& lock, std::string_view path);
// The normalised path when the list holds that document; AppError::outside_document_folder otherwise.
AppResult<std::string> find_recent_document(RecentLock& lock, std::string_view path);

}  // namespace tolv::file_access
