#pragma once
// minisign signatures checked on OpenSSL: Ed25519 over the file's BLAKE2b-512 digest (prehashed "ED"), plus the
// global signature over the signature and its trusted comment. Legacy signatures ("Ed", over the file itself) are
// refused: no stored format needs them, and they would need the whole file in memory.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/expected.hpp"

namespace tolv::update_service {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// From the text of a public-key file (an "untrusted comment:" line, then the Base64 key line).
Expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text);
// From the Base64 text of such a file, as the build setting holds it.
Expected<MinisignPublicKey, std::string> parse_minisign_public_key_base64(std::string_view base64_text);

// `signature_file`: the text of a .minisig file (4 lines). Answers the trusted comment on success.
Expected<std::string, std::string> verify_minisign(std::string_view data, std::string_view signature_file,
                                                   MinisignPublicKey const& key);
// The same over the whole of an open file, read from its start, with the Base64 text of the signature file as
// release manifests carry it.
Expected<std::string, std::string> verify_minisign_file_base64(int fd, std::string_view signature_base64,
                                                               MinisignPublicKey const& key);

}  // namespace tolv::update_service
