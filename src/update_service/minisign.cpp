/*
 * Checks minisign signatures with OpenSSL: Ed25519 over a BLAKE2b-512 digest. Both verify
 * functions give verify_signature the signature text, a parsed public key and a callback that
 * hashes the data, from memory or from a descriptor. verify_signature checks form, algorithm and
 * key id before it runs the callback, then verifies two signatures, one over the digest and one
 * that also covers the trusted comment. It answers that comment only when both verify.
 */
#include "update_service/minisign.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>
#include <vector>

#include "support/base64.hpp"

namespace tolv::update_service {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The views point into `text`, which must outlive them. A final newline adds no empty line:
// "a\r\nb\n" gives "a" and "b", and empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// `sig` must point to at least 64 bytes, which the caller has to check. No digest is named because
// Ed25519 has its own hashing built in. A result other than 1, be it a mismatch or an error,
// counts as not verified.
bool ed25519_verify(std::array<uint8_t, 32> const& pk, std::string_view message, uint8_t const* sig) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pk.data(), 32));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<unsigned char const*>(message.data()),
                          message.size()) == 1;
}

// BLAKE2b-512 of what `feed` hands over, a piece at a time; false from `feed` (a read error) gives none.
template <class Feed>
std::optional<std::string> blake2b512(Feed&& feed) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) return std::nullopt;
  bool ok = feed([&](char const* data, size_t size) { return EVP_DigestUpdate(ctx.get(), data, size) == 1; });
  unsigned char out[64];
  unsigned int len = 0;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), out, &len) != 1 || len != 64) return std::nullopt;
  return std::string(reinterpret_cast<char*>(out), 64);
}

// The space belongs to the prefix, so what follows it is exactly the text that was signed.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

}  // namespace

Expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text) {
  auto lines = split_lines(file_text);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) return unexpected(std::string("invalid update public key"));
  auto raw = base64::decode(lines[1]);
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The size is tested
  // first, so that the reads and copies below stay inside the data.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return unexpected(std::string("invalid update public key"));
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

// Here the whole key file is wrapped in Base64 once more: this removes the outer layer, and
// parse_minisign_public_key decodes the key line inside.
Expected<MinisignPublicKey, std::string> parse_minisign_public_key_base64(std::string_view base64_text) {
  auto text = base64::decode(base64_text);
  if (!text) return unexpected(std::string("invalid update public key"));
  return parse_minisign_public_key(*text);
}

namespace {

// Checks the signature of a digest made by `digest` (called only once the signature's form and key are right).
template <class Digest>
Expected<std::string, std::string> verify_signature(std::string_view signature_file, MinisignPublicKey const& key,
                                                    Digest&& digest) {
  auto fail = [](char const* why) { return unexpected(std::string(why)); };
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature. Lines after them are ignored.
  auto lines = split_lines(signature_file);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix))
    return fail("the update signature is malformed");
  auto sig = base64::decode(lines[1]);
  auto global = base64::decode(lines[3]);
  // The signature has 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the Ed25519
  // signature. The global one is those 64 bytes alone. The fixed offsets used below rely on these
  // sizes.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return fail("the update signature is malformed");
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') return fail("the update signature is of the legacy kind, which is not accepted");
  // "ED" marks a signature made over the BLAKE2b-512 digest, which is what the callback supplies.
  if ((*sig)[0] != 'E' || (*sig)[1] != 'D') return fail("the update signature uses an unknown algorithm");
  // A different key id gets its own message, where the signature check would only report a
  // mismatch.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
    return fail("the update was signed with a different key");
  std::optional<std::string> hash = digest();
  if (!hash) return fail("the update signature could not be checked");
  if (!ed25519_verify(key.key, *hash, reinterpret_cast<uint8_t const*>(sig->data() + 10)))
    return fail("the update signature does not verify");
  std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  // The global signature covers the 64 signature bytes followed by the comment without its prefix,
  // so a comment of 20 bytes makes a message of 84. This ties the comment to this one signature; a
  // comment taken from another release does not verify.
  std::string signed_comment(sig->data() + 10, 64);
  signed_comment.append(comment);
  if (!ed25519_verify(key.key, signed_comment, reinterpret_cast<uint8_t const*>(global->data())))
    return fail("the trusted comment of the update signature does not verify");
  return std::string(comment);
}

Expected<std::string, std::string> decoded_signature(std::string_view signature_base64) {
  auto text = base64::decode(signature_base64);
  if (!text) return unexpected(std::string("the update signature is malformed"));
  return std::move(*text);
}

}  // namespace

// Takes the signature file as plain text, unlike the descriptor variant below, which expects it in
// Base64.
Expected<std::string, std::string> verify_minisign(std::string_view data, std::string_view signature_file,
                                                   MinisignPublicKey const& key) {
  return verify_signature(signature_file, key, [&] {
    return blake2b512([&](auto&& update) { return update(data.data(), data.size()); });
  });
}

Expected<std::string, std::string> verify_minisign_file_base64(int fd, std::string_view signature_base64,
                                                               MinisignPublicKey const& key) {
  auto text = decoded_signature(signature_base64);
  if (!text) return unexpected(text.error());
  return verify_signature(*text, key, [&] {
    return blake2b512([&](auto&& update) {
      std::vector<char> buffer(1 << 16);
      // pread starts at offset 0 wherever the descriptor stands and does not move its position, so
      // the caller need not rewind it before or after.
      for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        // An interrupted read is repeated at the same offset; another error makes the digest, and
        // with it the whole check, fail.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!update(buffer.data(), size_t(n))) return false;
        // Advances by what was really read, since a read may be short. A file of 65,636 bytes can
        // come as 65,536 and 100, and the next read gives 0 and ends the loop.
        at += n;
      }
    });
  });
}

}  // namespace tolv::update_service
