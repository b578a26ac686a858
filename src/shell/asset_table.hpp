#pragma once
// The front end embedded in the program: every file of the front-end build, Brotli-compressed, with the SHA-256
// hashes of its scripts. The table is constant data generated at build time; lookups never allocate before a hit.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/expected.hpp"

namespace tolv::shell {

struct AssetEntry {
  std::string_view path;  // "/index.html", "/assets/index-AbC123xy.js"
  uint64_t offset = 0;    // into the blob
  uint32_t compressed_size = 0;
  uint32_t size = 0;      // decompressed
};

// The hashes of one HTML page's own inline scripts.
struct PageHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  std::span<const AssetEntry> entries;              // sorted by path bytes
  std::string_view blob;                            // the compressed streams
  std::span<const std::string_view> script_hashes;  // "'sha256-<base64>'", one per script file, in build order
  std::span<const PageHashes> page_hashes;          // sorted by path bytes
};

// The table the program was built with (defined by the generated sources).
AssetTable const& embedded_assets();

AssetEntry const* find_asset(AssetTable const& table, std::string_view path);
// A fresh copy of the asset's bytes; none when the stream does not decompress to its recorded size.
std::optional<std::string> decompress_asset(AssetTable const& table, AssetEntry const& entry);

// Every script hash followed by the page's own list (the same for a page the map does not hold).
std::vector<std::string_view> page_script_hashes(AssetTable const& table, std::string_view path);

std::string_view content_type_for(std::string_view path);

struct ServedAsset {
  std::string path;  // the table path that answered
  std::string bytes;
  std::string content_type;
  std::string content_security_policy;  // sent with every answer, whatever its type
};

// The request path (without query) looked up as it is, then with ".html", then as a folder with its "index.html"
// ("/" is the entry page). Fails when nothing matched or a stream is damaged. The policy follows the user's remote
// images setting as it is at the request: a page keeps the policy it was loaded with.
Expected<ServedAsset, std::string> serve_asset(AssetTable const& table, std::string_view request_path,
                                               bool allow_remote_images = false);

}  // namespace tolv::shell
