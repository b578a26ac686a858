/*
 * Turns launch arguments and dropped paths into a list of distinct Markdown documents and holds
 * them for the front end. First-launch documents sit both in the startup list and in the request
 * queue, so taking or discarding one copy also removes the matching other. The two lists have
 * separate locks, which are taken one after the other and not nested. A later launch runs through
 * handle_open_request(), which approves the paths before any window or event can refer to them.
 */
#include "command_seams/open_requests.hpp"

#include <unistd.h>

#include <climits>
#include <utility>

#include "command_seams/services.hpp"
#include "command_seams/shell_interfaces.hpp"
#include "records/json.hpp"
#include "records/record_descriptors.hpp"
#include "support/extensions.hpp"
#include "support/path_keys.hpp"
#include "support/text.hpp"

namespace tolv::app_entry {

namespace {

// Without a working directory a relative path stays relative. With "/home/u", "a.md" becomes
// "/home/u/a.md"; the slash test keeps a root directory from giving "//a.md".
std::string make_absolute(std::string_view path, std::optional<std::string> const& cwd) {
  if ((!path.empty() && path.front() == '/') || !cwd) return std::string(path);
  std::string joined = *cwd;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += path;
  return joined;
}

// The local path of a "file" URL: no host or "localhost"; query and fragment dropped; percent-escapes decoded.
std::optional<std::string> file_url_path(std::string_view url) {
  if (url.size() < 5 || !text::ascii_iequals(url.substr(0, 5), "file:")) return std::nullopt;
  std::string_view rest = url.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !text::ascii_iequals(host, "localhost")) return std::nullopt;
    // A URL with a host part but no slash after it stands for the root path.
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  return text::percent_decode(rest);
}

std::optional<std::string> current_directory() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

}  // namespace

// Id 1 is kept for the startup request, so the counter starts at 2 when there is one. The queue
// gets a copy first, because the parameter is moved into the startup list afterwards.
OpenRequests::OpenRequests(std::vector<std::string> startup_paths)
    : startup_paths_("startup path mutex poisoned", PoisonPolicy::EndProcess),
      pending_requests_("open request mutex poisoned", PoisonPolicy::EndProcess),
      next_request_id_(startup_paths.empty() ? 1 : 2) {
  if (!startup_paths.empty()) pending_requests_.lock()->push_back({1, startup_paths});
  *startup_paths_.lock() = std::move(startup_paths);
}

std::vector<std::string> OpenRequests::startup_paths(std::string_view window) {
  if (window == kMainWindowLabel) front_end_ready_.store(true);
  std::vector<std::string> taken;
  {
    auto list = startup_paths_.lock();
    // The swap empties the list under its lock, so two windows asking at once cannot both get the
    // documents.
    taken.swap(*list);
  }
  if (!taken.empty()) {
    auto pending = pending_requests_.lock();
    std::erase_if(*pending, [&](records::OpenDocumentRequest const& r) { return r.paths == taken; });
  }
  return taken;
}

std::vector<records::OpenDocumentRequest> OpenRequests::take_open_document_requests(std::string_view window) {
  if (window != kMainWindowLabel) return {};
  front_end_ready_.store(true);
  // Answers a copy. A request stays queued until it is discarded by id, so asking twice before
  // that gives it twice.
  return *pending_requests_.lock();
}

void OpenRequests::discard_open_document_request(std::string_view window, uint64_t id) {
  if (window != kMainWindowLabel) return;
  std::optional<std::vector<std::string>> found;
  {
    auto pending = pending_requests_.lock();
    for (auto const& r : *pending)
      if (r.id == id) {
        // The paths are copied before the erase, as they are needed for the startup list once the
        // queue's lock is released.
        found = r.paths;
        break;
      }
    std::erase_if(*pending, [&](records::OpenDocumentRequest const& r) { return r.id == id; });
  }
  if (found) {
    auto list = startup_paths_.lock();
    // Cleared only on an equal list; otherwise a later startup_paths() call would hand out
    // documents already dealt with.
    if (*list == *found) list->clear();
  }
}

records::OpenDocumentRequest OpenRequests::queue(std::vector<std::string> paths) {
  records::OpenDocumentRequest request{next_request_id_.fetch_add(1), std::move(paths)};
  pending_requests_.lock()->push_back(request);
  return request;
}

std::vector<std::string> document_path_candidates(std::string_view argument, std::optional<std::string> const& cwd) {
  std::vector<std::string> out;
  // The argument as given comes first, so a file whose name really contains quotes is tried before
  // the trimmed form.
  out.push_back(make_absolute(argument, cwd));
  if (!text::is_valid_utf8(argument)) return out;
  std::string_view trimmed = argument;
  while (!trimmed.empty() && trimmed.front() == '"') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '"') trimmed.remove_suffix(1);
  if (trimmed != argument) out.push_back(make_absolute(trimmed, cwd));
  if (auto file = file_url_path(trimmed)) out.push_back(std::move(*file));
  return out;
}

std::optional<std::string> keep_new_markdown_path(SeenPathKeys& seen, std::string_view candidate) {
  if (!is_markdown_path(candidate)) return std::nullopt;
  auto normalized = normalize_path(candidate);
  if (!normalized) return std::nullopt;
  // Duplicates are judged by the resolved key, but the normalised path is what gets returned, so
  // of two spellings with the same key the first one met is kept.
  if (!seen.insert(resolve_path(*normalized)).second) return std::nullopt;
  return std::move(*normalized);
}

std::vector<std::string> collect_document_paths(std::vector<std::string> const& arguments,
                                                std::optional<std::string> const& cwd) {
  SeenPathKeys seen;
  std::vector<std::string> out;
  for (auto const& argument : arguments)
    for (auto const& candidate : document_path_candidates(argument, cwd))
      if (auto kept = keep_new_markdown_path(seen, candidate)) out.push_back(std::move(*kept));
  return out;
}

std::vector<std::string> collect_document_paths(std::vector<std::string> const& arguments) {
  return collect_document_paths(arguments, current_directory());
}

// Dropped paths are taken as they are, with no working directory, quote trimming or URL form.
std::vector<std::string> collect_dropped_document_paths(std::vector<std::string> const& paths) {
  SeenPathKeys seen;
  std::vector<std::string> out;
  for (auto const& path : paths)
    if (auto kept = keep_new_markdown_path(seen, path)) out.push_back(std::move(*kept));
  return out;
}

void handle_open_request(OpenRequests& requests, NativeAccess& access, WindowShell& windows, EventEmitter& events,
                         std::vector<std::string> const& arguments, std::optional<std::string> const& cwd) {
  std::optional<std::string> folder = cwd;
  // An empty folder must become "none", or make_absolute() would turn "a.md" into "/a.md".
  if (folder && folder->empty()) folder.reset();
  auto paths = collect_document_paths(arguments, folder);
  if (paths.empty()) return;
  for (auto const& path : paths) access.approve_open_path(path);
  bool main_exists = windows.window_exists(kMainWindowLabel);
  // With "main" gone after its front end had been ready, nobody is expected to read the queue, so
  // each document gets its own window. If the front end has not been ready yet, the request waits
  // in the queue.
  if (!main_exists && requests.front_end_ready()) {
    for (auto const& path : paths) windows.create_document_window(path);
    return;
  }
  std::vector<std::string> texts;
  texts.reserve(paths.size());
  for (auto const& path : paths) texts.push_back(display_path(path));
  auto request = requests.queue(std::move(texts));
  if (main_exists) {
    windows.unminimize(kMainWindowLabel);
    windows.focus(kMainWindowLabel);
    // The event carries the request with its id, which the front end needs to discard it. The
    // request is queued before the event goes out, so it can still be fetched if the event is not
    // heard.
    events.emit_to(kMainWindowLabel, "document_open_requested", write_open_request(request));
  }
}

std::string write_text_list(std::vector<std::string> const& texts) { return records::write_json(texts); }

std::string write_open_request(records::OpenDocumentRequest const& request) { return records::write_json(request); }

std::string write_open_requests(std::vector<records::OpenDocumentRequest> const& requests) {
  return records::write_json(requests);
}

}  // namespace tolv::app_entry
