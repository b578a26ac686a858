#pragma once
// The one table of image types: png, jpeg, gif and webp.
#include <optional>
#include <string_view>

namespace tolv::asset_resolver {

// MIME type from the path's last extension (valid UTF-8, any ASCII case); none for other types.
std::optional<std::string_view> image_mime_type(std::string_view path);
// Extension to write for a MIME type (compared ASCII-case-insensitively): png, jpg, gif or webp.
std::optional<std::string_view> image_extension_for_mime(std::string_view mime);
// Exactly one of the four MIME texts, case included.
bool is_supported_image_mime(std::string_view mime);
// Like image_extension_for_mime, but gif is not accepted for a generated image.
std::optional<std::string_view> generated_image_extension(std::string_view mime);
// The bytes are one whole image of the type (png, jpeg, webp), decoded to its end (image_decode.hpp); false for
// any other type.
bool image_bytes_match_mime(std::string_view mime, std::string_view bytes);

}  // namespace tolv::asset_resolver
