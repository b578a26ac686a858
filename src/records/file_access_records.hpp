#pragma once
// Records of file access: the recent list, the remembered file-browser folder, file-browser listings and results,
// and the clipboard content. Their JSON forms are described in records/record_descriptors.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolv::records {

// The argument `document` of record_recent_document.
struct RecentDocumentInput {
  std::string path;
  std::string title;
  bool operator==(RecentDocumentInput const&) const = default;
};

// One entry of the recent list (recent-documents.json holds them newest first).
struct RecentDocument {
  std::string path;
  std::string title;
  int64_t last_opened_at = 0;  // whole seconds since the Unix epoch
  bool operator==(RecentDocument const&) const = default;
};

// The content of file-browser.json.
struct PersistedFileBrowser {
  std::optional<std::string> last_folder;
  bool operator==(PersistedFileBrowser const&) const = default;
};

enum class FileBrowserEntryKind { Directory, Markdown };  // "directory", "markdown"

struct FileBrowserEntry {
  std::string id;
  std::string name;
  std::string path;
  FileBrowserEntryKind kind = FileBrowserEntryKind::Markdown;
  bool operator==(FileBrowserEntry const&) const = default;
};

struct FileBrowserDirectory {
  std::string id;
  std::string name;
  std::string path;
  bool parent_available = false;
  std::vector<FileBrowserEntry> entries;
  bool operator==(FileBrowserDirectory const&) const = default;
};

struct FileBrowserRenameResult {
  FileBrowserDirectory directory;
  std::string old_path;
  std::string new_path;
  FileBrowserEntryKind kind = FileBrowserEntryKind::Markdown;
  bool operator==(FileBrowserRenameResult const&) const = default;
};

struct FileBrowserDeleteResult {
  FileBrowserDirectory directory;
  std::string deleted_path;
  FileBrowserEntryKind kind = FileBrowserEntryKind::Markdown;
  bool operator==(FileBrowserDeleteResult const&) const = default;
};

struct FileBrowserCreateResult {
  FileBrowserDirectory directory;
  FileBrowserEntry entry;
  bool operator==(FileBrowserCreateResult const&) const = default;
};

// The payload of "file_browser_changed".
struct FileBrowserChanged {
  std::string directory_id;
  bool operator==(FileBrowserChanged const&) const = default;
};

struct ClipboardImage {
  std::string mime;      // the host writes "image/png"
  std::string data_url;  // "data:image/png;base64," + standard Base64 of the PNG
  bool operator==(ClipboardImage const&) const = default;
};

struct ClipboardContent {
  std::string text;
  std::optional<std::string> html;
  std::optional<ClipboardImage> image;
  bool operator==(ClipboardContent const&) const = default;
};

}  // namespace tolv::records
