#pragma once
// The service's sign-in, refresh, image and conversion answers, the stored session and the sign-in command
// results. Their JSON forms are described in records/record_descriptors.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolv::records {

// Answer of the sign-in poll; each key is also accepted in camelCase.
struct PendingResponse {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> user_email;
  bool operator==(PendingResponse const&) const = default;
};

// Answer of the token refresh; each key is also accepted in camelCase. The two expiry fields hold whatever JSON
// value the service sent (null reads as none).
struct RefreshResponse {
  std::string access_token;
  std::string refresh_token;
  std::optional<std::string> user_email;
  std::optional<nlohmann::json> expires_at;
  std::optional<nlohmann::json> expires_in;
  bool operator==(RefreshResponse const&) const = default;
};

struct ZarnParseOutput {
  std::string markdown;
  bool operator==(ZarnParseOutput const&) const = default;
};

// Answer of the document conversion.
struct ZarnParseResponse {
  ZarnParseOutput output;
  bool operator==(ZarnParseResponse const&) const = default;
};

struct ZarnImageData {
  std::string type;  // "base64" for an image given as standard Base64 text
  std::string value;
  bool operator==(ZarnImageData const&) const = default;
};

// Answer of the image generation.
struct ZarnImageResponse {
  std::vector<ZarnImageData> data;
  bool operator==(ZarnImageResponse const&) const = default;
};

// The session as sealed into a session file.
struct StoredSession {
  std::string refresh_token;
  std::optional<std::string> user_email;
  std::optional<std::string> api_base_url;
  bool operator==(StoredSession const&) const = default;
};

// The content of a session file; nonce and ciphertext are Base64url without padding.
struct EncryptedSessionFile {
  uint8_t version = 1;
  std::string nonce;
  std::string ciphertext;
  bool operator==(EncryptedSessionFile const&) const = default;
};

// Result of zarn_auth_status and zarn_auth_poll, and the payload of the page's zarn_auth_changed.
struct ZarnAuthStatus {
  bool is_authenticated = false;
  std::optional<std::string> user_email;
  std::optional<int64_t> token_expires_at;  // seconds since the Unix epoch
  bool operator==(ZarnAuthStatus const&) const = default;
};

// Result of zarn_auth_start.
struct ZarnSignInStart {
  std::string code;
  std::string login_url;
  bool operator==(ZarnSignInStart const&) const = default;
};

}  // namespace tolv::records
