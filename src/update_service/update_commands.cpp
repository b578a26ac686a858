/*
 * Runs the update check and the installation, turning each outcome into a status record. An
 * installation finds the tree and the key before it uses the network, asks for an offer, and
 * streams the package into a file in the tree. The same open descriptor is then verified and
 * installed, and a restart is requested last. One process-wide flag lets a single installation run
 * at a time.
 */
#include "update_service/update_commands.hpp"

#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>
#include <unistd.h>

#include "records/record_json.hpp"
#include "update_service/http_fetch.hpp"
#include "update_service/install_tree.hpp"
#include "update_service/minisign.hpp"
#include "update_service/release_binding.hpp"
#include "update_service/update_check.hpp"

namespace tolv::update_service {

namespace {

std::atomic<bool> install_in_progress{false};

records::UpdateStatus error_status(UpdateConfig const& config, std::string message) {
  return {"error", config.current_version, std::nullopt, std::move(message)};
}

void emit_progress(InstallHooks const& hooks, char const* phase, uint64_t downloaded, std::optional<uint64_t> total) {
  if (!hooks.emit) return;
  hooks.emit("update_install_progress", records::write_json(records::UpdateInstallProgress{phase, downloaded, total}));
}

}  // namespace

records::UpdateStatus update_status(UpdateConfig const& config) {
  auto offer = check_for_update(config);
  if (!offer) return error_status(config, offer.error());
  if (!*offer) return {"idle", config.current_version, std::nullopt, std::nullopt};
  auto& o = **offer;
  return {"available", o.current_version, o.version, o.notes};
}

records::UpdateStatus install_update_and_restart(UpdateConfig const& config, InstallHooks const& hooks) {
  if (install_in_progress.exchange(true)) return error_status(config, "update installation is already in progress");
  // Declared after the flag was taken, so a refused second call returns without clearing the flag
  // of the installation still running. From here on each return clears it.
  struct Reset {
    ~Reset() { install_in_progress.store(false); }
  } reset;

  auto root = hooks.install_root ? hooks.install_root() : Expected<std::filesystem::path, std::string>(
                                                              unexpected(std::string(kCannotSelfUpdate)));
  if (!root) return error_status(config, root.error());
  auto key = parse_minisign_public_key_base64(config.pubkey_base64);
  if (!key) return error_status(config, key.error());
  auto checked = check_for_update(config);
  if (!checked) return error_status(config, checked.error());
  if (!*checked) return {"idle", config.current_version, std::nullopt, std::nullopt};
  UpdateOffer const& offer = **checked;

  auto download = open_download_file(*root);
  if (!download) return error_status(config, download.error());
  // Keeps the descriptor open through verification and installation, which both work on it, and
  // closes it on each return path.
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close_download{*download};
  // A write may take only part of the chunk, so the loop goes on with the rest; an interrupted
  // write is tried again. False means the chunk was not stored in full.
  BodySink write = [fd = *download](std::string_view chunk) {
    while (!chunk.empty()) {
      ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      chunk.remove_prefix(size_t(n));
    }
    return true;
  };

  std::atomic<uint64_t> downloaded{0};
  std::mutex total_lock;
  std::optional<uint64_t> stored_total;
  ChunkReport on_chunk = [&](uint64_t length, std::optional<uint64_t> total) {
    uint64_t before = downloaded.fetch_add(length);
    {
      // A chunk that comes without a total reports the last one known, so the total does not
      // vanish from the progress once it was seen.
      std::lock_guard lock(total_lock);
      if (total) stored_total = total;
      total = stored_total;
    }
    // fetch_add gives the count before this chunk: 100 before and a length of 50 report 150. The
    // test is written as a subtraction because the sum itself could overflow; the report then
    // stays at the maximum.
    uint64_t now = before > std::numeric_limits<uint64_t>::max() - length ? std::numeric_limits<uint64_t>::max()
                                                                          : before + length;
    emit_progress(hooks, "downloading", now, total);
  };
  auto response = https_get(config, offer.url, "application/octet-stream", config.max_package_bytes,
                            config.download_timeout, on_chunk, write);
  if (!response) return error_status(config, response.error());
  if (response->status < 200 || response->status > 299)
    return error_status(config, "the update download answered status " + std::to_string(response->status));
  {
    std::optional<uint64_t> total;
    {
      std::lock_guard lock(total_lock);
      total = stored_total;
    }
    // Sent before the signature check, so the "installing" phase covers verification too and may
    // still end in an error.
    emit_progress(hooks, "installing", downloaded.load(), total);
  }
  // Nothing from the package is looked at before its signature holds, and it installs only as what was signed.
  auto comment = verify_minisign_file_base64(*download, offer.signature, *key);
  if (!comment) return error_status(config, comment.error());
  auto version = signed_release_version(*comment, offer.url, offer.version, config.current_version, config.target);
  if (!version) return error_status(config, version.error());
  if (auto installed = install_package(*root, *version, *download); !installed)
    return error_status(config, installed.error());
  if (hooks.request_restart) hooks.request_restart();
  // The current version stays the running one, as this process is still the old program; the new
  // version is the signed one, not the manifest's text.
  return {"installed", config.current_version, *version, offer.notes};
}

Expected<std::filesystem::path, std::string> running_install_root() { return find_install_root("/proc/self/exe"); }

}  // namespace tolv::update_service
