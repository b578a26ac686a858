/*
 * Answers questions about image types from two constant tables: one row per type, and a list of
 * file extensions pointing into those rows. Lookups by path end at a MIME text, lookups by MIME
 * text end at the extension to write, and the check of actual bytes goes on to the image decoder.
 * There is no changing state.
 */
#include "asset_resolver/image_types.hpp"

#include <array>

#include "asset_resolver/image_decode.hpp"
#include "support/path_parts.hpp"
#include "support/text.hpp"

namespace tolv::asset_resolver {
namespace {

struct ImageType {
  std::string_view mime;
  std::string_view written_extension;
  // False keeps a type out of both generated-image functions below.
  bool may_be_generated;
};

constexpr ImageType PNG{"image/png", "png", true};
constexpr ImageType JPEG{"image/jpeg", "jpg", true};
constexpr ImageType GIF{"image/gif", "gif", false};
constexpr ImageType WEBP{"image/webp", "webp", true};
constexpr std::array<ImageType, 4> TYPES = {PNG, JPEG, GIF, WEBP};

struct ExtensionEntry {
  std::string_view extension;
  ImageType const* type;
};
// The entries point into TYPES by position, so reordering that array changes what each extension
// means. Two spellings share the JPEG row: "jpeg" is recognised, but "jpg" is what gets written.
constexpr std::array<ExtensionEntry, 5> EXTENSIONS = {{
    {"png", &TYPES[0]},
    {"jpg", &TYPES[1]},
    {"jpeg", &TYPES[1]},
    {"gif", &TYPES[2]},
    {"webp", &TYPES[3]},
}};

ImageType const* type_for_mime(std::string_view mime) {
  for (auto const& type : TYPES)
    if (text::ascii_iequals(mime, type.mime)) return &type;
  return nullptr;
}

}  // namespace

std::optional<std::string_view> image_mime_type(std::string_view path) {
  auto ext = extension(path);
  if (!ext || !text::is_valid_utf8(*ext)) return std::nullopt;
  for (auto const& entry : EXTENSIONS)
    if (text::ascii_iequals(*ext, entry.extension)) return entry.type->mime;
  return std::nullopt;
}

std::optional<std::string_view> image_extension_for_mime(std::string_view mime) {
  if (auto const* type = type_for_mime(mime)) return type->written_extension;
  return std::nullopt;
}

// Unlike type_for_mime, this compares exactly, so "IMAGE/PNG" is refused here.
bool is_supported_image_mime(std::string_view mime) {
  for (auto const& type : TYPES)
    if (mime == type.mime) return true;
  return false;
}

std::optional<std::string_view> generated_image_extension(std::string_view mime) {
  auto const* type = type_for_mime(mime);
  if (!type || !type->may_be_generated) return std::nullopt;
  return type->written_extension;
}

bool image_bytes_match_mime(std::string_view mime, std::string_view bytes) {
  auto const* type = type_for_mime(mime);
  if (!type || !type->may_be_generated) return false;
  // The table's own lower-case text is passed on, because decode_image compares exactly while the
  // caller's text may be in any case.
  return decode_image(type->mime, bytes).has_value();
}

}  // namespace tolv::asset_resolver
