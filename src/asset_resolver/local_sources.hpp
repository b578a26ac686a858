#pragma once
// Local image sources of a document turned into data URLs: the webview is never given the document's files. A
// source resolves only as a relative path that stays inside the document's folder without passing a link.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "support/app_error.hpp"

namespace tolv::asset_resolver {

struct LocalSourceOutcome {
  enum class Kind {
    Resolved,     // data_url holds the image
    Refused,      // not an acceptable relative path inside the document folder
    Unavailable,  // no readable file of a supported image type there
  };
  Kind kind = Kind::Unavailable;
  std::string data_url;
};

// Normalised image path -> data URL, for one rewriting call.
using DataUrlCache = std::unordered_map<std::string, std::string>;

// After leading white space: http://, https://, data:, asset: or blob: in any ASCII case.
bool is_non_local_source(std::string_view src);

// `document_folder` is the parent of the normalised document path.
LocalSourceOutcome resolve_local_source(std::string_view src, std::string const& document_folder,
                                        DataUrlCache* cache = nullptr);

// resolve_local_image_source: the data URL, or none when the source is refused or unavailable.
AppResult<std::optional<std::string>> resolve_image_data_url(std::string const& document_path, std::string_view src);

// Rewrites the quoted src of every "<img" tag: resolved sources become data URLs, refused ones are emptied in
// place, unavailable and non-local ones stay. A bad document path leaves the HTML unchanged.
void inline_local_images_in_html(std::string& html, std::string const& document_path);

struct EmbeddedMarkdown {
  std::string text;
  uint64_t embedded_count = 0;
  uint64_t skipped_count = 0;
};

// Replaces the local targets of "![alt](target)" outside fences and code spans by data URLs, counting the
// replaced and the unresolved ones. Line endings come out as they went in.
EmbeddedMarkdown embed_local_images_in_markdown(std::string_view source, std::string const& document_path);

}  // namespace tolv::asset_resolver
