#pragma once
// Documents asked for from outside (first launch, second launch, drops): collected as normalised Markdown paths
// without duplicates, and held for the front end of "main" until it takes and acknowledges them.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "records/shell_records.hpp"
#include "support/poison_lock.hpp"

namespace tolv::app_entry {

class NativeAccess;
class WindowShell;
class EventEmitter;

class OpenRequests {
 public:
  // `startup_paths`: the texts of the first launch's documents; they are also queued as the request with id 1.
  explicit OpenRequests(std::vector<std::string> startup_paths);

  // Any window gets (and empties) the startup list; only "main" marks the front end ready. Queued requests whose
  // paths equal the list taken are dropped.
  std::vector<std::string> startup_paths(std::string_view window);
  // "main": the queue in order, not emptied; any other window: nothing.
  std::vector<records::OpenDocumentRequest> take_open_document_requests(std::string_view window);
  // "main": drops every request with this id, and the startup list when it equals the dropped paths.
  void discard_open_document_request(std::string_view window, uint64_t id);

  // Queues a request under the next id and answers it.
  records::OpenDocumentRequest queue(std::vector<std::string> paths);
  bool front_end_ready() const { return front_end_ready_.load(); }

 private:
  PoisonLock<std::vector<std::string>> startup_paths_;
  PoisonLock<std::vector<records::OpenDocumentRequest>> pending_requests_;
  std::atomic<uint64_t> next_request_id_;
  std::atomic<bool> front_end_ready_{false};
};

// The keys met so far in one collecting run.
using SeenPathKeys = std::unordered_set<std::string>;

// The candidates for one argument: the argument (made absolute against `cwd` when relative), the argument with its
// leading and trailing double quotes removed when that differs, and the file path of a "file" URL.
std::vector<std::string> document_path_candidates(std::string_view argument, std::optional<std::string> const& cwd);
// The normalised path when the candidate is an existing Markdown file not seen before in this run.
std::optional<std::string> keep_new_markdown_path(SeenPathKeys& seen, std::string_view candidate);
// Program arguments (argv[0] included) against the process's working directory.
std::vector<std::string> collect_document_paths(std::vector<std::string> const& arguments);
std::vector<std::string> collect_document_paths(std::vector<std::string> const& arguments,
                                                std::optional<std::string> const& cwd);
std::vector<std::string> collect_dropped_document_paths(std::vector<std::string> const& paths);

// A second launch's arguments and working directory (an empty text means none). Main thread only. Approves the
// documents, then either opens a document window for each (no "main" any more, front end had been ready) or queues
// a request, raises "main" and tells it through "document_open_requested".
void handle_open_request(OpenRequests& requests, NativeAccess& access, WindowShell& windows, EventEmitter& events,
                         std::vector<std::string> const& arguments, std::optional<std::string> const& cwd);

// The JSON answers of the three commands.
std::string write_text_list(std::vector<std::string> const& texts);
std::string write_open_request(records::OpenDocumentRequest const& request);
std::string write_open_requests(std::vector<records::OpenDocumentRequest> const& requests);

}  // namespace tolv::app_entry
