#pragma once
// Document import: the approved file uploaded as multipart/form-data to the service's conversion, the Markdown of
// the answer turned into an unsaved document. No events, no settings.
#include <optional>
#include <string>
#include <string_view>

#include "records/document_records.hpp"
#include "support/app_error.hpp"
#include "zarn_auth/zarn_sessions.hpp"

namespace tolv::ai_provider {

inline constexpr uint64_t kMaxImportFileBytes = 52'428'800;

// "document." and the ASCII-lower extension, or "document.bin".
std::string import_upload_file_name(std::string_view path);

// After the approval was checked and consumed: the steps from the request id on.
AppResult<records::DocumentSnapshot> run_document_import(zarn_auth::ZarnSessions& sessions, std::string const& path,
                                                         std::optional<std::string> const& request_id);

}  // namespace tolv::ai_provider
