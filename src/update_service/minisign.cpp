#include "update_service/minisign.hpp"

#include <cstring>
#include <memory>
#include <openssl/evp.h>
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

bool ed25519_verify(std::array<uint8_t, 32> const& pk, std::string_view message, uint8_t const* sig) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pk.data(), 32));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<unsigned char const*>(message.data()),
                          message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  unsigned char out[64];
  unsigned int len = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), out, &len) != 1 ||
      len != 64)
    return std::nullopt;
  return std::string(reinterpret_cast<char*>(out), 64);
}

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

}  // namespace

Expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text) {
  auto lines = split_lines(file_text);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) return unexpected(std::string("invalid update public key"));
  auto raw = base64::decode(lines[1]);
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return unexpected(std::string("invalid update public key"));
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Expected<MinisignPublicKey, std::string> parse_minisign_public_key_base64(std::string_view base64_text) {
  auto text = base64::decode(base64_text);
  if (!text) return unexpected(std::string("invalid update public key"));
  return parse_minisign_public_key(*text);
}

Expected<std::string, std::string> verify_minisign(std::string_view data, std::string_view signature_file,
                                                   MinisignPublicKey const& key) {
  auto fail = [](char const* why) { return unexpected(std::string(why)); };
  auto lines = split_lines(signature_file);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix))
    return fail("the update signature is malformed");
  auto sig = base64::decode(lines[1]);
  auto global = base64::decode(lines[3]);
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return fail("the update signature is malformed");
  bool prehashed;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') prehashed = true;
  else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') prehashed = false;
  else return fail("the update signature uses an unknown algorithm");
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
    return fail("the update was signed with a different key");
  auto const* sig_bytes = reinterpret_cast<uint8_t const*>(sig->data() + 10);
  std::optional<std::string> digest;
  if (prehashed) {
    digest = blake2b512(data);
    if (!digest) return fail("the update signature could not be checked");
  }
  if (!ed25519_verify(key.key, prehashed ? std::string_view(*digest) : data, sig_bytes))
    return fail("the update signature does not verify");
  std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  std::string signed_comment(sig->data() + 10, 64);
  signed_comment.append(comment);
  if (!ed25519_verify(key.key, signed_comment, reinterpret_cast<uint8_t const*>(global->data())))
    return fail("the trusted comment of the update signature does not verify");
  return std::string(comment);
}

Expected<std::string, std::string> verify_minisign_base64(std::string_view data, std::string_view signature_base64,
                                                          MinisignPublicKey const& key) {
  auto text = base64::decode(signature_base64);
  if (!text) return unexpected(std::string("the update signature is malformed"));
  return verify_minisign(data, *text, key);
}

}  // namespace tolv::update_service
