#pragma once
// Bodies of the recent-document commands (main thread): the recent list of file access, plus the glue the rest
// relies on. A path reopened from the list is approved for opening first, and every change of the list is
// announced to every window as "recent_documents_changed".
#include <string>

#include "command_seams/services.hpp"

namespace tolv::app_entry {

BodyResult load_recent_documents_body(CommandCall const& call);
// Only a document the window has open or may open is recorded; its approval stays for the following open.
BodyResult record_recent_document_body(CommandCall const& call, records::RecentDocumentInput const& document);
BodyResult remove_recent_document_body(CommandCall const& call, std::string const& path);
// Only a listed document is approved, and only after the list's lock is released.
BodyResult approve_recent_document_open_body(CommandCall const& call, std::string const& path);

}  // namespace tolv::app_entry
