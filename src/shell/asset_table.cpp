#include "shell/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "shell/security_policy.hpp"

namespace tolv::shell {

AssetEntry const* find_asset(AssetTable const& table, std::string_view path) {
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
                             [](AssetEntry const& e, std::string_view p) { return e.path < p; });
  if (it == table.entries.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> decompress_asset(AssetTable const& table, AssetEntry const& entry) {
  if (entry.offset > table.blob.size() || entry.compressed_size > table.blob.size() - entry.offset)
    return std::nullopt;
  std::string out(entry.size, '\0');
  size_t decoded = out.size();
  auto const* in = reinterpret_cast<uint8_t const*>(table.blob.data() + entry.offset);
  if (BrotliDecoderDecompress(entry.compressed_size, in, &decoded, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != entry.size)
    return std::nullopt;
  return out;
}

std::vector<std::string_view> page_script_hashes(AssetTable const& table, std::string_view path) {
  std::vector<std::string_view> hashes(table.script_hashes.begin(), table.script_hashes.end());
  auto it = std::lower_bound(table.page_hashes.begin(), table.page_hashes.end(), path,
                             [](PageHashes const& p, std::string_view want) { return p.path < want; });
  if (it != table.page_hashes.end() && it->path == path) hashes.insert(hashes.end(), it->hashes.begin(), it->hashes.end());
  return hashes;
}

std::string_view content_type_for(std::string_view path) {
  struct Kind {
    std::string_view ext, type;
  };
  static constexpr Kind kKinds[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".png", "image/png"}, {".svg", "image/svg+xml"},
      {".ttf", "font/ttf"}, {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".ico", "image/x-icon"},
  };
  for (auto const& k : kKinds)
    if (path.ends_with(k.ext)) return k.type;
  return "application/octet-stream";
}

Expected<ServedAsset, std::string> serve_asset(AssetTable const& table, std::string_view request_path,
                                               bool allow_remote_images) {
  // No catch-all: a path the table does not hold is not found. Answered with the entry page, a link or script
  // address inside the origin would load the program again in place of the window's document.
  std::string path(request_path);
  std::string candidates[] = {path, path + ".html", path.ends_with('/') ? path + "index.html" : path + "/index.html"};
  for (auto& candidate : candidates) {
    AssetEntry const* entry = find_asset(table, candidate);
    if (!entry) continue;
    auto bytes = decompress_asset(table, *entry);
    if (!bytes) return unexpected("asset " + candidate + " is damaged");
    ServedAsset served;
    served.path = candidate;
    served.bytes = std::move(*bytes);
    served.content_type = std::string(content_type_for(candidate));
    // On every answer, not only pages: a document a script or style sheet opens in a frame or window of its own
    // is then held to the same policy.
    served.content_security_policy = content_security_policy(page_script_hashes(table, candidate), allow_remote_images);
    return served;
  }
  return unexpected(std::string("no asset for ") + std::string(request_path));
}

}  // namespace tolv::shell
