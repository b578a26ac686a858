/*
 * Checks minisign signatures made by throw-away keys, both over bytes in memory and over an open
 * file. A good prehashed signature must answer its trusted comment. Legacy signatures, changed
 * inputs and foreign keys must each be refused, and the tests compare the messages so that a
 * refusal for another reason does not pass. The two entry points have to agree on every tampered
 * case.
 */
#include "update_service/minisign.hpp"

#include <gtest/gtest.h>

#include "scratch_tree.hpp"
#include "signing.hpp"
#include "support/base64.hpp"

namespace tolv::update_service {
namespace {

using testing::MinisignKey;

std::string const kPackage = std::string("PK\x03\x04", 4) + std::string(5000, 'x') + "end";

// Flips one byte of the Base64 payload of line `line` (0-based) of a signature file, keeping it valid Base64.
std::string flip_in_line(std::string const& file, int line, size_t byte) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(file.substr(start, end - start));
  auto raw = *base64::decode(lines[line]);
  raw[byte] ^= 0x01;
  lines[line] = base64::encode(raw);
  std::string out;
  // Splitting removed the newlines, so each line gets its own back and the file differs in the
  // flipped byte alone.
  for (auto& l : lines) out += l + "\n";
  return out;
}

TEST(Minisign, PrehashedSignaturesVerifyAndAnswerTheTrustedComment) {
  MinisignKey key;
  auto pk = parse_minisign_public_key_base64(key.public_base64());
  ASSERT_TRUE(pk);
  auto ok = verify_minisign(kPackage, key.sign(kPackage, true, "timestamp:7"), *pk);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, "timestamp:7");
  testing::PackageFile file(kPackage);
  // The file form takes the whole signature text in Base64, which is also how the release manifest
  // carries it.
  auto from_file = verify_minisign_file_base64(file.fd(), base64::encode(key.sign(kPackage, true, "t")), *pk);
  ASSERT_TRUE(from_file) << from_file.error();
  EXPECT_EQ(*from_file, "t");
}

// A legacy signature is over the bytes themselves: good as it may be, it is refused.
TEST(Minisign, LegacySignaturesAreRefused) {
  MinisignKey key;
  auto pk = *parse_minisign_public_key_base64(key.public_base64());
  std::string legacy = key.sign(kPackage, false);
  auto result = verify_minisign(kPackage, legacy, pk);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the update signature is of the legacy kind, which is not accepted");
  testing::PackageFile file(kPackage);
  EXPECT_FALSE(verify_minisign_file_base64(file.fd(), base64::encode(legacy), pk));
}

TEST(Minisign, TamperedInputsAreRefused) {
  MinisignKey key;
  // This key has its own id, so the mismatch shows before any signature is checked.
  MinisignKey other({9, 9, 9, 9, 9, 9, 9, 9});
  // Without an argument the id is the same as for key, but the key pair is new. The id check
  // passes and the signature itself has to fail.
  MinisignKey same_id_other_key;
  auto pk = *parse_minisign_public_key_base64(key.public_base64());
  {
    bool const prehashed = true;
    std::string good = key.sign(kPackage, prehashed, "timestamp:1");
    std::string changed_file = kPackage;
    // Index 100 lies in the run of x, so this turns one x (0x78) into X (0x58) and keeps the
    // length.
    changed_file[100] ^= 0x20;
    std::string changed_comment = good;
    // Both texts are 11 characters long. The signature over the package still fits, and the global
    // signature, which covers the comment, is what no longer does.
    changed_comment.replace(changed_comment.find("timestamp:1"), 11, "timestamp:2");
    struct Case {
      char const* name;
      std::string data, signature;
      char const* message;
    } cases[] = {
        {"one byte of the file", changed_file, good, "the update signature does not verify"},
        {"one byte of the signature", kPackage, flip_in_line(good, 1, 20), "the update signature does not verify"},
        {"one byte of the global signature", kPackage, flip_in_line(good, 3, 5),
         "the trusted comment of the update signature does not verify"},
        {"the trusted comment", kPackage, changed_comment,
         "the trusted comment of the update signature does not verify"},
        {"another key id", kPackage, other.sign(kPackage, prehashed), "the update was signed with a different key"},
        {"another key with our id", kPackage, same_id_other_key.sign(kPackage, prehashed),
         "the update signature does not verify"},
        {"an unknown algorithm", kPackage, flip_in_line(good, 1, 0),
         "the update signature uses an unknown algorithm"},
        {"a truncated file", kPackage, good.substr(0, good.find("trusted")), "the update signature is malformed"},
        {"an empty package", "", good, "the update signature does not verify"},
    };
    for (auto const& c : cases) {
      auto result = verify_minisign(c.data, c.signature, pk);
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.message) << c.name;
      testing::PackageFile file(c.data);
      // The same data and signature go through the file form, which must give the same message.
      auto from_file = verify_minisign_file_base64(file.fd(), base64::encode(c.signature), pk);
      ASSERT_FALSE(from_file) << c.name;
      EXPECT_EQ(from_file.error(), c.message) << c.name;
    }
  }
}

TEST(Minisign, PublicKeyTextsThatAreNotKeysAreRefused) {
  MinisignKey key;
  EXPECT_TRUE(parse_minisign_public_key(key.public_file()));
  // The third text has the right shape but its payload decodes to 3 bytes, where a key needs 42.
  // The last one lacks the first letter of its comment line.
  for (std::string bad : {std::string(""), std::string("untrusted comment: x\n"), std::string("untrusted comment: x\nAAAA\n"),
                          key.public_file().substr(1)})
    EXPECT_FALSE(parse_minisign_public_key(bad)) << bad;
  EXPECT_FALSE(parse_minisign_public_key_base64("not base64!"));
}

}  // namespace
}  // namespace tolv::update_service
