/*
 * Tests the store that keeps a sign-in on disk as an encrypted envelope with its key in a second
 * file, one pair per service address. Most tests save a session, change the files behind the
 * store's back and load again, comparing one line of text that stands for the whole outcome. The
 * legacy tests write an older pair with fixed file names and follow how it is taken over and
 * deleted. Everything happens inside a temporary folder, so no test sees another's files.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "records/record_json.hpp"
#include "support/base64.hpp"
#include "support/temp_dir.hpp"
#include "zarn_auth/service_config.hpp"
#include "zarn_auth/session_store.hpp"

namespace tolv::zarn_auth {
namespace {

using testing::read_all;
using testing::TempDir;

constexpr char const* kBase = "https://zarn.test";
constexpr char const* kInvalid = "Stored Zarn session is invalid.";

// The mask keeps the permission and special bits and drops the file type, so a mode compares
// directly with 0600. The struct starts zeroed, so a missing file gives 0, which no test expects.
mode_t mode_of(std::string const& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Folds the three outcomes into one string: the error text, "none" when nothing is stored for this
// address, or token, e-mail and address joined by "|", with "-" for a missing part.
std::string load_text(std::string const& folder, std::string const& base) {
  auto loaded = load_stored_session(folder, base);
  if (!loaded) return loaded.error().detail();
  if (!*loaded) return "none";
  return (*loaded)->refresh_token + "|" + (*loaded)->user_email.value_or("-") + "|" +
         (*loaded)->api_base_url.value_or("-");
}

class SessionStore : public ::testing::Test {
 protected:
  // Gives the path without creating the folder, so saving has to make it. The extra "data" level
  // leaves room for the sibling folder of LegacyInSiblingFolder.
  std::string folder() { return dir / "data/com.quorbitlab.tolv"; }
  void save(std::string const& base, std::string const& token = "rt-1") {
    // The address inside the session is left unset; the loads below still report it, because it is
    // filled in from `base`.
    auto saved = write_stored_session(folder(), base, {token, "a@b.test", std::nullopt});
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
  }
  TempDir dir;
};

TEST_F(SessionStore, RoundTripPerBaseWithPrivateFiles) {
  save(kBase, "rt-1");
  save("https://other.test", "rt-2");
  EXPECT_EQ(load_text(folder(), kBase), "rt-1|a@b.test|https://zarn.test");
  EXPECT_EQ(load_text(folder(), "https://other.test"), "rt-2|a@b.test|https://other.test");
  EXPECT_EQ(load_text(folder(), "https://third.test"), "none");
  std::string id = service_url_id(kBase);
  EXPECT_EQ(id.size(), 22u);
  // These characters are all fit for a file name; the address itself contains "/" and ":", which
  // are not.
  EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_NE(id, service_url_id("https://other.test"));
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(session_file_path(folder(), kBase)), 0600u);
  EXPECT_EQ(mode_of(session_key_path(folder(), kBase)), 0600u);
  std::string envelope = read_all(session_file_path(folder(), kBase));
  EXPECT_EQ(envelope.find("rt-1"), std::string::npos);
  // Pins the exact start of the file, including the member order and the two-space indent.
  EXPECT_EQ(envelope.rfind("{\n  \"version\": 1,\n  \"nonce\": \"", 0), 0u) << envelope;
  EXPECT_NE(envelope.back(), '\n');
  // 32 key bytes are 256 bits, which take 43 characters of base64url at 6 bits each, without
  // padding or line end.
  EXPECT_EQ(read_all(session_key_path(folder(), kBase)).size(), 43u);
}

TEST_F(SessionStore, LeftOverTempAndOpenFolderBecomePrivate) {
  std::filesystem::create_directories(folder());
  ::chmod(folder().c_str(), 0755);
  // Opening an existing file for writing keeps its old mode, so a left-over temporary file at 0644
  // would pass that mode on to the key unless the store tightens it.
  std::string temp = session_key_path(folder(), kBase) + ".tmp";
  { std::ofstream(temp) << "old"; }
  ::chmod(temp.c_str(), 0644);
  save(kBase);
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(session_key_path(folder(), kBase)), 0600u);
  EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST_F(SessionStore, KeyWithLineEndStillOpens) {
  save(kBase);
  std::string key_path = session_key_path(folder(), kBase);
  // Has to be read before the stream below opens, since opening it empties the file.
  std::string key = read_all(key_path);
  { std::ofstream(key_path) << "  " << key << "\n"; }
  EXPECT_EQ(load_text(folder(), kBase), "rt-1|a@b.test|https://zarn.test");
}

// Each case damages one thing of a saved session; the load must refuse it as invalid.
TEST_F(SessionStore, DamagedSessionsAreRefused) {
  struct Damage {
    char const* name;
    std::function<void(std::string const& envelope, std::string const& key)> apply;
  };
  // Goes through the real parser and writer, so the envelope stays well-formed and the refusal
  // must come from the one changed value.
  auto rewrite_envelope = [](std::string const& path, auto change) {
    auto parsed = records::parse_encrypted_session_file(read_all(path));
    ASSERT_TRUE(parsed.has_value());
    change(*parsed);
    std::ofstream(path, std::ios::trunc) << records::serialize_encrypted_session_file(*parsed);
  };
  // The keys of 31 and 33 bytes lie on either side of the right length; the third has the right 32
  // bytes but did not seal the envelope.
  Damage const damages[] = {
      {"key of 31 bytes", [](auto&, auto& key) { std::ofstream(key) << base64::encode_url(std::string(31, 'k')); }},
      {"key of 33 bytes", [](auto&, auto& key) { std::ofstream(key) << base64::encode_url(std::string(33, 'k')); }},
      {"another key", [](auto&, auto& key) { std::ofstream(key) << base64::encode_url(std::string(32, 'k')); }},
      {"key missing", [](auto&, auto& key) { std::filesystem::remove(key); }},
      {"version 2",
       [&](auto& envelope, auto&) { rewrite_envelope(envelope, [](auto& e) { e.version = 2; }); }},
      {"one ciphertext byte flipped",
       [&](auto& envelope, auto&) {
         rewrite_envelope(envelope, [](auto& e) {
           // The flip is made on the decoded bytes and encoded again, so the text remains valid
           // base64url and the decryption has to notice the change.
           auto bytes = *base64::decode_url(e.ciphertext);
           bytes[0] ^= 1;
           e.ciphertext = base64::encode_url(bytes);
         });
       }},
      {"tag byte flipped",
       [&](auto& envelope, auto&) {
         rewrite_envelope(envelope, [](auto& e) {
           auto bytes = *base64::decode_url(e.ciphertext);
           // Changes the last byte where the case above changes the first, so both ends of the
           // field are covered.
           bytes.back() ^= 0x80;
           e.ciphertext = base64::encode_url(bytes);
         });
       }},
      {"nonce of 11 bytes",
       [&](auto& envelope, auto&) {
         rewrite_envelope(envelope, [](auto& e) { e.nonce = base64::encode_url(std::string(11, 'n')); });
       }},
      {"not json", [](auto& envelope, auto&) { std::ofstream(envelope) << "{"; }},
  };
  for (auto const& damage : damages) {
    // Starts each round without files, so the damage of one case cannot carry over into the next.
    std::filesystem::remove_all(folder());
    save(kBase);
    damage.apply(session_file_path(folder(), kBase), session_key_path(folder(), kBase));
    EXPECT_EQ(load_text(folder(), kBase), kInvalid) << damage.name;
    // The next sign-in writes over it (a new key when the old one is unusable).
    save(kBase, "rt-new");
    EXPECT_EQ(load_text(folder(), kBase), "rt-new|a@b.test|https://zarn.test") << damage.name;
  }
}

TEST_F(SessionStore, EnvelopeCopiedToAnotherFolderIsRefused) {
  save(kBase, "rt-mine");
  TempDir other;
  std::string theirs = other / "data/com.quorbitlab.tolv";
  ASSERT_TRUE(write_stored_session(theirs, kBase, {"rt-theirs", std::nullopt, std::nullopt}).has_value());
  // Both folders use the same address and so the same file name, but just the envelope is copied.
  // The key beside it is still the other folder's and cannot open it.
  std::filesystem::copy_file(session_file_path(folder(), kBase), session_file_path(theirs, kBase),
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(load_text(theirs, kBase), kInvalid);
}

TEST_F(SessionStore, AddressInsideDecides) {
  // Written for another address, then put under this address's name: nothing stored for this one.
  save("https://other.test");
  // Key and envelope move together, so decryption still works and the address inside is what
  // decides. The answer is "none" and not an error, as the session is intact but belongs
  // elsewhere.
  std::filesystem::rename(session_file_path(folder(), "https://other.test"), session_file_path(folder(), kBase));
  std::filesystem::rename(session_key_path(folder(), "https://other.test"), session_key_path(folder(), kBase));
  EXPECT_EQ(load_text(folder(), kBase), "none");
}

// A session pair with the given plaintext, as an older build or the older layout wrote it.
void write_pair(std::string const& envelope_path, std::string const& key_path, std::string const& plaintext) {
  // The raw bytes seal the envelope, and the key file gets them as base64url, the form the store
  // reads. A fixed key will do, since it is written right beside the envelope.
  std::string key(32, '\x5a');
  auto envelope = seal_session_envelope(key, plaintext);
  ASSERT_TRUE(envelope.has_value());
  // The store has not run yet in these tests, so nobody else has made the folder.
  std::filesystem::create_directories(std::filesystem::path(envelope_path).parent_path());
  std::ofstream(envelope_path) << records::serialize_encrypted_session_file(*envelope);
  std::ofstream(key_path) << base64::encode_url(key);
}
void write_legacy(std::string const& dir, std::optional<std::string> api_base_url) {
  std::string plaintext = R"({"refresh_token":"rt-old","user_email":"old@b.test")";
  if (api_base_url) plaintext += R"(,"api_base_url":")" + *api_base_url + "\"";
  write_pair(dir + "/zarn-session.json", dir + "/zarn-session.key", plaintext + "}");
}

TEST_F(SessionStore, EnvelopeWithoutAddressOpensForItsBase) {
  // Unlike the old layout, the file name here already ties the session to its address, so the
  // missing member is filled in from the load. The missing e-mail stays missing.
  write_pair(session_file_path(folder(), kBase), session_key_path(folder(), kBase), R"({"refresh_token":"rt-x"})");
  EXPECT_EQ(load_text(folder(), kBase), "rt-x|-|https://zarn.test");
}

TEST_F(SessionStore, LegacyWithoutAddressBelongsToTheBuiltInServiceOnly) {
  write_legacy(folder(), std::nullopt);
  // Asking for a foreign address first also shows that this failed load leaves the old pair in
  // place for the right one.
  EXPECT_EQ(load_text(folder(), kBase), "none");
  std::string builtin(default_zarn_url());
  EXPECT_EQ(load_text(folder(), builtin), "rt-old|old@b.test|" + builtin);
}

TEST_F(SessionStore, LegacySessionIsTakenOverOnce) {
  write_legacy(folder(), std::string(kBase));
  EXPECT_EQ(load_text(folder(), kBase), "rt-old|old@b.test|https://zarn.test");
  // Loading has side effects here: it writes the marker and a pair under the new name, and leaves
  // the old files where they are.
  EXPECT_TRUE(std::filesystem::exists(session_migration_marker_path(folder(), kBase)));
  EXPECT_EQ(read_all(session_migration_marker_path(folder(), kBase)), "migrated");
  EXPECT_TRUE(std::filesystem::exists(folder() + "/zarn-session.json"));
  EXPECT_TRUE(std::filesystem::exists(session_file_path(folder(), kBase)));
  // Another address does not take it.
  EXPECT_EQ(load_text(folder(), "https://other.test"), "none");
  // Deleting has to remove the old pair as well as the new one, or a signed-out session would
  // still lie in the folder. The marker stays behind.
  ASSERT_TRUE(delete_stored_session(folder(), kBase).has_value());
  EXPECT_FALSE(std::filesystem::exists(folder() + "/zarn-session.json"));
  EXPECT_FALSE(std::filesystem::exists(session_file_path(folder(), kBase)));
  EXPECT_TRUE(std::filesystem::exists(session_migration_marker_path(folder(), kBase)));
  EXPECT_EQ(load_text(folder(), kBase), "none");
}

TEST_F(SessionStore, LegacyInSiblingFolder) {
  // The old pair lies in a folder beside the current one, which the load has to search too.
  write_legacy(dir / "data/app.tolv.viewer", std::string(kBase));
  EXPECT_EQ(load_text(folder(), kBase), "rt-old|old@b.test|https://zarn.test");
}

TEST_F(SessionStore, DeleteWithNothingStoredSucceeds) {
  // The folder does not even exist at this point, so signing out twice or before any sign-in is no
  // error.
  EXPECT_TRUE(delete_stored_session(folder(), kBase).has_value());
}

TEST(SessionStoreDirs, LegacyDirs) {
  // The current folder comes first and the older one second; when both are the same, it is listed
  // once.
  EXPECT_EQ(legacy_session_dirs("/d/com.quorbitlab.tolv"),
            (std::vector<std::string>{"/d/com.quorbitlab.tolv", "/d/app.tolv.viewer"}));
  EXPECT_EQ(legacy_session_dirs("/d/app.tolv.viewer"), (std::vector<std::string>{"/d/app.tolv.viewer"}));
}

}  // namespace
}  // namespace tolv::zarn_auth
