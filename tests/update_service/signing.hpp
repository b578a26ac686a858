/*
 * Makes an Ed25519 key pair with OpenSSL and writes public keys and signatures in minisign's text
 * format, so tests can produce good and bad signatures without a stored key. A signature text is
 * built in two steps: the package or its hash is signed first, then that signature together with
 * the trusted comment.
 */
#pragma once
// A throw-away Ed25519 key made with OpenSSL for each test, and minisign signatures (both kinds) made with it.
#include <array>
#include <memory>
#include <openssl/evp.h>
#include <stdexcept>
#include <string>

#include "support/base64.hpp"

namespace tolv::testing {

class MinisignKey {
 public:
  // Keys made without an argument share the id 1 to 8 but not the key pair, which lets a test
  // forge a matching id.
  explicit MinisignKey(std::array<unsigned char, 8> id = {1, 2, 3, 4, 5, 6, 7, 8}) : id_(id) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key) != 1)
      throw std::runtime_error("no Ed25519 key");
    EVP_PKEY_CTX_free(ctx);
    // From here the unique_ptr owns the key and frees it with EVP_PKEY_free. It also makes the
    // class impossible to copy.
    key_.reset(key);
  }

  // The text of the public-key file, and its Base64 as the build setting holds it.
  std::string public_file() const {
    unsigned char pk[32];
    size_t len = 32;
    EVP_PKEY_get_raw_public_key(key_.get(), pk, &len);
    // The payload is 2 + 8 + 32 = 42 bytes: algorithm, key id, public key. The public key says
    // "Ed" for both kinds of signature.
    std::string raw = "Ed" + std::string(reinterpret_cast<char const*>(id_.data()), 8) +
                      std::string(reinterpret_cast<char const*>(pk), 32);
    return "untrusted comment: minisign public key\n" + base64::encode(raw) + "\n";
  }
  // The key ends up encoded twice, since the file text already holds Base64 in its second line.
  std::string public_base64() const { return base64::encode(public_file()); }

  // A .minisig text over `data`: prehashed ("ED", BLAKE2b-512) or legacy ("Ed"), with minisign's trusted comment.
  std::string sign(std::string const& data, bool prehashed,
                   std::string const& comment = "timestamp:1\tfile:tolv-0.6.0-linux-x86_64.zip\thashed") const {
    std::string message = prehashed ? blake2b(data) : data;
    std::string sig = raw_sign(message);
    // This payload is 2 + 8 + 64 = 74 bytes, and its first two letters tell a verifier whether the
    // hash or the data was signed.
    std::string line2 = std::string(prehashed ? "ED" : "Ed") + std::string(reinterpret_cast<char const*>(id_.data()), 8) + sig;
    // The global signature covers the 64 signature bytes followed by the comment, without the
    // algorithm and the key id.
    std::string global = raw_sign(sig + comment);
    return "untrusted comment: signature from minisign secret key\n" + base64::encode(line2) +
           "\ntrusted comment: " + comment + "\n" + base64::encode(global) + "\n";
  }

  std::string raw_sign(std::string const& message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[64];
    size_t len = 64;
    // Ed25519 does its own hashing, so OpenSSL wants a null digest here and the one-shot
    // EVP_DigestSign in place of update calls.
    if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx, out, &len, reinterpret_cast<unsigned char const*>(message.data()), message.size()) != 1)
      throw std::runtime_error("signing failed");
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(out), 64);
  }

  // The result is 64 raw bytes and not hex text, as the prehashed kind signs them in that form.
  static std::string blake2b(std::string const& data) {
    unsigned char out[64];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr);
    return std::string(reinterpret_cast<char*>(out), len);
  }

 private:
  struct Free {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  std::array<unsigned char, 8> id_;
  std::unique_ptr<EVP_PKEY, Free> key_;
};

}  // namespace tolv::testing
