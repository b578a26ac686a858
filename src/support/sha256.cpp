#include "support/sha256.hpp"

#include <openssl/evp.h>

namespace tolv {

std::array<uint8_t, 32> sha256(std::string_view bytes) {
  std::array<uint8_t, 32> digest{};
  unsigned int len = 0;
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

std::string short_hash(std::string_view bytes) { return "id-" + sha256_hex(bytes).substr(0, 15); }

}  // namespace tolv
