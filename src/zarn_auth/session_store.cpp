/*
 * Keeps one sign-in session per service address on disk, encrypted with AES-256-GCM under a random
 * key held in a second file beside it. Writing reuses or creates the key, seals the session and
 * swaps each file in by rename. Loading tries the current pair first and, until a marker file
 * exists, falls back to the older layout, whose session is then sealed again in the current one.
 * Deleting removes the current pair and the older pairs that open for the same address. The files
 * are the only state shared between calls.
 */
#include "zarn_auth/session_store.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include "records/record_json.hpp"
#include "support/base64.hpp"
#include "support/path_keys.hpp"
#include "support/sha256.hpp"
#include "support/text.hpp"
#include "zarn_auth/service_config.hpp"

namespace tolv::zarn_auth {

namespace {

// Associated data of every envelope; a constant of the format, not a secret. Exactly 20 bytes.
constexpr std::string_view kAssociatedData = "tolv-zarn-session-v2";
static_assert(kAssociatedData.size() == 20);
constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

AppError session_invalid() { return AppError::ai_unavailable("Stored Zarn session is invalid."); }
AppError key_invalid() { return AppError::ai_unavailable("Stored Zarn session key is invalid."); }
AppError store_failed() { return AppError::ai_unavailable("Could not store Zarn session."); }

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// Envelope, key and marker of one address share this stem, so sessions of different addresses can
// lie in one folder.
std::string stem(std::string_view base) { return "zarn-session-v2-" + service_url_id(base); }

// Whether the entry can be queried (stat succeeds, links followed).
bool exists(std::string const& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

AppResult<std::string> read_file(std::string const& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the fstat below then
  // turns away whatever is not a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return unexpected(AppError::io_errno(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno ? errno : EINVAL;
    ::close(fd);
    return unexpected(AppError::io_errno(S_ISDIR(st.st_mode) ? EISDIR : err));
  }
  std::string out;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is repeated; any other error discards the bytes gathered so
      // far.
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return unexpected(AppError::io_errno(err));
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

AppResult<void> make_folders(std::string const& folder) {
  // Creates each prefix in turn: "/a/b" tries "/a" at pos 2 and "/a/b" at pos 4. Starting at 1
  // skips the leading slash, and an empty folder makes nothing. EEXIST counts as success, so
  // existing parents are no obstacle.
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos != folder.size() && folder[pos] != '/') continue;
    std::string prefix = folder.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return unexpected(AppError::io_errno(errno));
  }
  return {};
}

// The folder holds keys: make it private when it is ours (a folder made by an older run may be 0755).
void make_private(std::string const& folder) {
  struct stat st {};
  // 0755 & 077 is 055, so such a folder is tightened; 0700 & 077 is 0 and it is left alone, as is
  // a folder of another user.
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) != 0)
    ::chmod(folder.c_str(), 0700);
}

// A file that is already gone counts as removed, so a repeated delete succeeds.
AppResult<void> remove_if_present(std::string const& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return unexpected(AppError::io_errno(errno));
}

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// Ciphertext followed by the tag, or none when the cipher fails.
std::optional<std::string> seal(std::string_view key, std::string_view nonce, std::string_view plaintext) {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  auto const* k = reinterpret_cast<unsigned char const*>(key.data());
  auto const* iv = reinterpret_cast<unsigned char const*>(nonce.data());
  int len = 0;
  // GCM adds no padding, so the ciphertext is as long as the plaintext: 100 bytes in give 100 + 16
  // = 116 out. Key and nonce lengths are not checked here; the caller must pass 32 and 12 bytes.
  std::string out(plaintext.size() + kTagBytes, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce loaded. The associated data goes in with a null output before any plaintext; it is
  // authenticated but not stored, so open_sealed must supply the same bytes.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, k, iv) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<unsigned char const*>(kAssociatedData.data()),
                        static_cast<int>(kAssociatedData.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o, &len, reinterpret_cast<unsigned char const*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1)
    return std::nullopt;
  int total = len;
  if (EVP_EncryptFinal_ex(ctx.get(), o + total, &len) != 1) return std::nullopt;
  total += len;
  // The tag exists only after the final step, and goes directly behind the ciphertext.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, o + total) != 1) return std::nullopt;
  out.resize(static_cast<size_t>(total) + kTagBytes);
  return out;
}

// Reverses seal: the last 16 bytes are the tag and the rest is ciphertext, so 116 bytes split into
// 100 and 16. Exactly 16 bytes is an empty plaintext. Key and nonce lengths are again the caller's
// duty.
std::optional<std::string> open_sealed(std::string_view key, std::string_view nonce, std::string_view sealed) {
  if (sealed.size() < kTagBytes) return std::nullopt;
  std::string_view body = sealed.substr(0, sealed.size() - kTagBytes);
  // A copy, because the control call that sets the tag takes a non-const pointer.
  std::string tag(sealed.substr(body.size()));
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  int len = 0;
  std::string out(body.size() + 1, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // The update already writes plaintext to the buffer, but it is unverified until the final step
  // has compared the tag. The tag must therefore be set before that step, and nothing may be
  // returned earlier.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<unsigned char const*>(key.data()),
                         reinterpret_cast<unsigned char const*>(nonce.data())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<unsigned char const*>(kAssociatedData.data()),
                        static_cast<int>(kAssociatedData.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), o, &len, reinterpret_cast<unsigned char const*>(body.data()),
                        static_cast<int>(body.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1)
    return std::nullopt;
  int total = len;
  // A failed final step is a failed authentication: the envelope or the key was changed.
  if (EVP_DecryptFinal_ex(ctx.get(), o + total, &len) != 1) return std::nullopt;
  out.resize(static_cast<size_t>(total + len));
  return out;
}

std::optional<std::string> random_bytes(size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) return std::nullopt;
  return out;
}

// Reads and opens one envelope with one key file. Missing files, parse or crypto failures are "broken"
// (nullopt with `broken` set); a read failure of the envelope is an Io error.
enum class Outcome { Found, Absent, OtherAddress, Broken };
// The session is set only when the outcome is Found; check the outcome before dereferencing it.
struct LoadResult {
  Outcome outcome = Outcome::Absent;
  std::optional<StoredSession> session;
};

AppResult<LoadResult> load_pair(std::string const& envelope_path, std::string const& key_path) {
  // No envelope means that nothing was stored, while an envelope without its key can no longer be
  // opened and is broken.
  if (!exists(envelope_path)) return LoadResult{Outcome::Absent, {}};
  if (!exists(key_path)) return LoadResult{Outcome::Broken, {}};
  auto text = read_file(envelope_path);
  if (!text) return unexpected(text.error());
  auto envelope = records::parse_encrypted_session_file(*text);
  if (!envelope || envelope->version != 1) return LoadResult{Outcome::Broken, {}};
  // The kind of error is dropped here: an unreadable key file makes the pair Broken just as a
  // malformed one does. write_stored_session does tell the two apart.
  auto key = decode_session_key(key_path);
  if (!key) return LoadResult{Outcome::Broken, {}};
  auto session = decrypt_session_envelope(*envelope, *key);
  if (!session) return LoadResult{Outcome::Broken, {}};
  return LoadResult{Outcome::Found, std::move(*session)};
}

}  // namespace

std::string service_url_id(std::string_view base) {
  auto digest = sha256(base);
  return base64::encode_url(std::string_view(reinterpret_cast<char const*>(digest.data()), 16));
}

std::string session_file_path(std::string_view folder, std::string_view base) {
  return join(folder, stem(base) + ".json");
}
std::string session_key_path(std::string_view folder, std::string_view base) {
  return join(folder, stem(base) + ".key");
}
std::string session_migration_marker_path(std::string_view folder, std::string_view base) {
  return join(folder, stem(base) + ".migrated");
}

// Lists the folder itself first, then its sibling: "/data/tolv/" gives "/data/tolv/" and
// "/data/app.tolv.viewer". A relative folder without a slash has no sibling to derive.
std::vector<std::string> legacy_session_dirs(std::string_view folder) {
  std::vector<std::string> dirs{std::string(folder)};
  std::string trimmed(folder);
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  size_t slash = trimmed.rfind('/');
  if (slash != std::string::npos) {
    std::string sibling = join(slash == 0 ? "/" : trimmed.substr(0, slash), "app.tolv.viewer");
    // Compared by components rather than as text, so that a folder which is itself the sibling is
    // not searched twice.
    if (path_components(sibling) != path_components(folder)) dirs.push_back(std::move(sibling));
  }
  return dirs;
}

// Readers see either the old file or the complete new one, since the bytes go to a temporary file
// that then replaces the target by rename. When a step fails, the old file stays in place and the
// temporary one is removed.
AppResult<void> write_file_atomically(std::string const& path, std::string_view bytes) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto made = make_folders(path.substr(0, slash)); !made) return made;
  }
  // In the same folder as the target, because rename cannot cross file systems.
  std::string temp = path + ".tmp";
  // 0600 before the first byte, also when an older .tmp with another mode was left behind.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return unexpected(AppError::io_errno(errno));
  auto fail = [&](int err) -> AppResult<void> {
    ::close(fd);
    ::unlink(temp.c_str());
    return unexpected(AppError::io_errno(err));
  };
  if (::fchmod(fd, 0600) != 0) return fail(errno);
  size_t done = 0;
  // One write may take fewer bytes than offered, so the loop goes on from the count already done.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  // Flushed before the rename, so a crash cannot leave an empty key or envelope behind.
  if (::fsync(fd) != 0) return fail(errno);
  // From here on the fail helper must not be used: it would close the descriptor a second time,
  // and that number may by then belong to another file.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return unexpected(AppError::io_errno(err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return unexpected(AppError::io_errno(err));
  }
  return {};
}

// Two kinds of failure leave here: a file that cannot be read keeps its I/O error, while content
// that is not a 32-byte key gives the invalid-key error. write_stored_session replaces the key
// only in the second case.
AppResult<std::string> decode_session_key(std::string const& path) {
  auto text = read_file(path);
  if (!text) return unexpected(text.error());
  auto key = base64::decode_url(text::trim(*text));
  if (!key || key->size() != kKeyBytes) return unexpected(key_invalid());
  return std::move(*key);
}

AppResult<StoredSession> decrypt_session_envelope(records::EncryptedSessionFile const& envelope,
                                                  std::string_view key) {
  // Wrong version, bad lengths, failed authentication and unparsable content all end in the same
  // error, so a caller cannot learn which check failed.
  if (envelope.version != 1 || key.size() != kKeyBytes) return unexpected(session_invalid());
  auto nonce = base64::decode_url(envelope.nonce);
  auto sealed = base64::decode_url(envelope.ciphertext);
  if (!nonce || nonce->size() != kNonceBytes || !sealed || sealed->size() < kTagBytes)
    return unexpected(session_invalid());
  auto plaintext = open_sealed(key, *nonce, *sealed);
  if (!plaintext) return unexpected(session_invalid());
  auto session = records::parse_stored_session(*plaintext);
  if (!session) return unexpected(session_invalid());
  return std::move(*session);
}

AppResult<records::EncryptedSessionFile> seal_session_envelope(std::string_view key, std::string_view plaintext) {
  // A new nonce for each seal is essential: the key is reused across writes, and GCM loses its
  // protection when a nonce repeats under one key.
  auto nonce = random_bytes(kNonceBytes);
  if (!nonce || key.size() != kKeyBytes) return unexpected(store_failed());
  auto sealed = seal(key, *nonce, plaintext);
  if (!sealed) return unexpected(store_failed());
  return records::EncryptedSessionFile{1, base64::encode_url(*nonce), base64::encode_url(*sealed)};
}

// The folder is created and made private before the key is written, and the key is on disk before
// the envelope that needs it.
AppResult<void> write_stored_session(std::string_view folder, std::string_view base, StoredSession const& session) {
  std::string dir(folder);
  if (auto made = make_folders(dir); !made) return made;
  make_private(dir);
  std::string key_path = session_key_path(folder, base);
  std::optional<std::string> key;
  // An existing key is kept, so the previous envelope stays readable until the new one replaces
  // it.
  if (exists(key_path)) {
    auto existing = decode_session_key(key_path);
    if (existing) {
      key = std::move(*existing);
      ::chmod(key_path.c_str(), 0600);
    } else if (existing.error().kind() != AppError::Kind::AiUnavailable) {
      // The key could not be read, yet may be good; stopping here keeps it from being overwritten.
      // A malformed key falls through and is replaced below.
      return unexpected(existing.error());
    }
  }
  if (!key) {
    key = random_bytes(kKeyBytes);
    if (!key) return unexpected(store_failed());
    if (auto written = write_file_atomically(key_path, base64::encode_url(*key)); !written) return written;
  }
  // The address sealed inside is the one being written for, whatever the session itself names;
  // load_stored_session compares it with the requested address.
  StoredSession plain{session.refresh_token, session.user_email, std::string(base)};
  auto envelope = seal_session_envelope(*key, records::serialize_stored_session(plain));
  if (!envelope) return unexpected(envelope.error());
  return write_file_atomically(session_file_path(folder, base), records::serialize_encrypted_session_file(*envelope));
}

// A session of the current layout that fits the address wins. Otherwise the older layouts are
// tried, and only after that does the first outcome decide between an error and an empty result.
AppResult<std::optional<StoredSession>> load_stored_session(std::string_view folder, std::string_view base) {
  auto loaded = load_pair(session_file_path(folder, base), session_key_path(folder, base));
  if (!loaded) return unexpected(loaded.error());
  Outcome outcome = loaded->outcome;
  if (outcome == Outcome::Found) {
    StoredSession& session = *loaded->session;
    // A session that names no address is taken to belong to the one its file name was derived
    // from.
    if (!session.api_base_url) {
      session.api_base_url = std::string(base);
      return std::move(session);
    }
    if (*session.api_base_url == base) return std::move(session);
    outcome = Outcome::OtherAddress;
  }
  std::string marker = session_migration_marker_path(folder, base);
  // With the marker present the older files are not read again, so a session that was migrated and
  // later deleted does not come back through this path. When no older session is found no marker
  // is written, and the next load looks again.
  if (!exists(marker)) {
    for (auto const& dir : legacy_session_dirs(folder)) {
      auto legacy = load_legacy_session(dir, base);
      if (!legacy) return unexpected(legacy.error());
      if (!*legacy) continue;
      if (auto saved = write_stored_session(folder, base, **legacy); !saved) return unexpected(saved.error());
      // Marked only after the save succeeded; a failed save leaves the migration open for the next
      // load.
      if (auto marked = write_file_atomically(marker, "migrated"); !marked) return unexpected(marked.error());
      return std::move(*legacy);
    }
  }
  // A broken current pair is reported only when no older session could take its place; an absent
  // one, or one for another address, gives an empty result.
  if (outcome == Outcome::Broken) return unexpected(session_invalid());
  return std::optional<StoredSession>{};
}

// A broken older pair counts as no session, so it does not stop the search through the other
// folders. Only a failed read of the envelope is returned as an error.
AppResult<std::optional<StoredSession>> load_legacy_session(std::string_view folder, std::string_view base) {
  std::string envelope_path = join(folder, "zarn-session.json");
  std::string key_path = join(folder, "zarn-session.key");
  if (!exists(envelope_path) || !exists(key_path)) return std::optional<StoredSession>{};
  auto loaded = load_pair(envelope_path, key_path);
  if (!loaded) return unexpected(loaded.error());
  if (loaded->outcome != Outcome::Found) return std::optional<StoredSession>{};
  StoredSession& session = *loaded->session;
  // The older file names carry no address id, so the address inside the session has to decide
  // whether it matches.
  if (session.api_base_url) {
    if (*session.api_base_url == base) return std::move(session);
    return std::optional<StoredSession>{};
  }
  // Sessions of the older layout that name no address belong to the built-in service only.
  if (base != default_zarn_url()) return std::optional<StoredSession>{};
  session.api_base_url = std::string(base);
  return std::move(session);
}

AppResult<void> delete_stored_session(std::string_view folder, std::string_view base) {
  // Envelope first: if removing the key then fails, the leftover key alone loads as absent,
  // whereas a leftover envelope would load as broken.
  if (auto removed = remove_if_present(session_file_path(folder, base)); !removed) return removed;
  if (auto removed = remove_if_present(session_key_path(folder, base)); !removed) return removed;
  for (auto const& dir : legacy_session_dirs(folder)) {
    // The older pair is opened before removal to learn its address; a pair that belongs to another
    // address, or cannot be opened, stays on disk.
    auto legacy = load_legacy_session(dir, base);
    if (!legacy) return unexpected(legacy.error());
    if (!*legacy) continue;
    if (auto removed = remove_if_present(join(dir, "zarn-session.json")); !removed) return removed;
    if (auto removed = remove_if_present(join(dir, "zarn-session.key")); !removed) return removed;
  }
  return {};
}

}  // namespace tolv::zarn_auth
