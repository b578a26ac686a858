/*
 * Connects the recent list to the approvals and to the other windows. Recording checks that the
 * calling window may open the file before touching the list, while reopening looks the file up in
 * the list first and then approves it. Both need native access and answer "not available" without
 * it.
 */
#include "app_entry/recent_commands.hpp"

#include "command_seams/app_state.hpp"
#include "command_seams/shell_interfaces.hpp"
#include "file_access/recent_documents.hpp"
#include "records/record_json.hpp"
#include "support/path_keys.hpp"

namespace tolv::app_entry {

namespace {

// The lock is released by now; a failed emit changes nothing.
BodyResult announced(CommandCall const& call, AppResult<file_access::RecentList> const& list) {
  // A change that failed is not announced; the other windows keep the list they have.
  if (!list) return body_error(list.error());
  std::string json = records::recent_documents_to_json(*list);
  call.events.emit_all("recent_documents_changed", json);
  return json;
}

}  // namespace

BodyResult load_recent_documents_body(CommandCall const& call) {
  return json_answer(file_access::list_recent_documents(call.state.recent_documents_lock));
}

BodyResult record_recent_document_body(CommandCall const& call, records::RecentDocumentInput const& document) {
  NativeAccess* access = call.state.native_access.get();
  if (!access) return not_available("record_recent_document");
  // The page names a file whose name is not UTF-8 by its display text; the checks and the list need the bytes.
  records::RecentDocumentInput input{access->host_path(document.path), document.title};
  // Checked on the converted path, the same one that is recorded afterwards.
  if (auto allowed = access->ensure_open_allowed(input.path, call.window); !allowed)
    return body_error(allowed.error());
  return announced(call, file_access::record_recent_entry(call.state.recent_documents_lock, input));
}

BodyResult remove_recent_document_body(CommandCall const& call, std::string const& path) {
  return announced(call, file_access::remove_recent_entry(call.state.recent_documents_lock, path));
}

BodyResult approve_recent_document_open_body(CommandCall const& call, std::string const& path) {
  NativeAccess* access = call.state.native_access.get();
  if (!access) return not_available("approve_recent_document_open");
  auto found = file_access::find_recent_document(call.state.recent_documents_lock, access->host_path(path));
  if (!found) return body_error(found.error());
  // The approval is for the path the list returned, not for the text the page sent, so an unlisted
  // path gets none.
  access->approve_open_path(*found);
  return json_answer(display_path(*found));
}

}  // namespace tolv::app_entry
