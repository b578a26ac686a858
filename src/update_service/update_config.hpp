#pragma once
// Everything the updater trusts and obeys, in one object. The program fills it from its build settings and the
// system's certificate store (`release_update_config`); nothing in the environment, the settings or the page
// changes it. Tests build their own.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tolv::update_service {

struct UpdateConfig {
  std::vector<std::string> endpoints;  // https addresses of the release manifest, tried in order
  std::string pubkey_base64;           // Base64 of the minisign public-key file
  std::string trusted_roots_pem;       // empty: the system's certificate store
  std::string current_version;
  std::string target;                  // key of "platforms", e.g. "linux-x86_64"
  uint64_t max_manifest_bytes = 1 << 20;
  uint64_t max_package_bytes = 512ull << 20;
  std::chrono::milliseconds connect_timeout{30'000};
  std::chrono::seconds low_speed_time{60};  // abort below 1 byte/s for this long
  std::chrono::milliseconds manifest_timeout{60'000};
  std::chrono::milliseconds download_timeout{60 * 60'000};
};

// "linux-x86_64" or "linux-aarch64" from uname; another machine gives "linux-<machine>".
std::string running_target();
// The release configuration: the built-in endpoint and key, the system store, version "0.5.2".
UpdateConfig release_update_config();
// The configuration the program's update commands use: given once at start-up, before any command runs (the
// program gives release_update_config()); release_update_config() while none was given.
void set_process_update_config(UpdateConfig config);
UpdateConfig process_update_config();

}  // namespace tolv::update_service
