#include "support/sha256.hpp"

#include <openssl/evp.h>

namespace tolv {

namespace {

// Fetching the algorithm is a provider look-up on every EVP_Digest call; ids are hashed often enough (every
// heading and block of every render) that it shows, so fetch once and keep a context per thread.
EVP_MD const* sha256_md() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

struct ThreadContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~ThreadContext() { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::array<uint8_t, 32> sha256(std::string_view bytes) {
  std::array<uint8_t, 32> digest{};
  unsigned int len = 0;
  thread_local ThreadContext local;
  EVP_MD const* md = sha256_md();
  if (md && local.ctx && EVP_DigestInit_ex2(local.ctx, md, nullptr) &&
      EVP_DigestUpdate(local.ctx, bytes.data(), bytes.size()) && EVP_DigestFinal_ex(local.ctx, digest.data(), &len))
    return digest;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return digest;
}

std::string hex_lower(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  auto d = sha256(bytes);
  return hex_lower(std::string_view(reinterpret_cast<char const*>(d.data()), d.size()));
}

std::string short_hash(std::string_view bytes) {
  // Only the first 15 hex digits are kept: write those, in one string.
  static constexpr char kHex[] = "0123456789abcdef";
  auto d = sha256(bytes);
  std::string out = "id-";
  out.reserve(18);
  for (size_t i = 0; out.size() < 18; ++i) {
    out.push_back(kHex[d[i] >> 4]);
    if (out.size() < 18) out.push_back(kHex[d[i] & 15]);
  }
  return out;
}

}  // namespace tolv
