#pragma once
// The signed-in session kept between runs: per base address, an AES-256-GCM envelope and the key that opens it,
// both 0600 in the 0700 data folder. Only the refresh token, the e-mail address and the base address are kept,
// never an access token. A session of the older single-file layout is taken over once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/service_records.hpp"
#include "support/app_error.hpp"

namespace tolv::zarn_auth {

using records::StoredSession;

// Base64url of the first 16 bytes of SHA-256 of the base address: 22 characters.
std::string service_url_id(std::string_view base);
std::string session_file_path(std::string_view folder, std::string_view base);
std::string session_key_path(std::string_view folder, std::string_view base);
std::string session_migration_marker_path(std::string_view folder, std::string_view base);
// The data folder itself, then its sibling "app.tolv.viewer" when that is another path.
std::vector<std::string> legacy_session_dirs(std::string_view folder);

// Through "<path>.tmp" (created 0600, written, fsynced, renamed over the target); a failure removes the .tmp.
AppResult<void> write_file_atomically(std::string const& path, std::string_view bytes);
// "Stored Zarn session key is invalid." unless the trimmed text is Base64url of 32 bytes; a read failure is Io.
AppResult<std::string> decode_session_key(std::string const& path);
// Any failure is "Stored Zarn session is invalid.".
AppResult<StoredSession> decrypt_session_envelope(records::EncryptedSessionFile const& envelope,
                                                  std::string_view key);

// Seals a plaintext into an envelope with a fresh nonce; "Could not store Zarn session." when the cipher fails.
AppResult<records::EncryptedSessionFile> seal_session_envelope(std::string_view key, std::string_view plaintext);

AppResult<void> write_stored_session(std::string_view folder, std::string_view base, StoredSession const& session);
// None when nothing is stored for the base address (or only another address's session); "Stored Zarn session is
// invalid." when its envelope exists but cannot be used and no older-layout session took its place.
AppResult<std::optional<StoredSession>> load_stored_session(std::string_view folder, std::string_view base);
AppResult<std::optional<StoredSession>> load_legacy_session(std::string_view folder, std::string_view base);
// Removes the envelope and the key (missing files are fine) and the older-layout files this base would take over;
// the migration marker stays.
AppResult<void> delete_stored_session(std::string_view folder, std::string_view base);

}  // namespace tolv::zarn_auth
