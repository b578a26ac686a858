#pragma once
// An image taken whole: every row of a PNG or JPEG and the whole bitstream of a WebP decoded, not only its first
// bytes looked at, within limits that keep a small file from unpacking into a huge picture.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolv::asset_resolver {

inline constexpr uint32_t kMaxDecodedImageSide = 16384;
inline constexpr uint64_t kMaxDecodedImagePixels = 33'554'432;  // 8192 by 4096

struct ImageDimensions {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The dimensions of `bytes` when they are one complete image of `mime` ("image/png", "image/jpeg" or
// "image/webp"); none when they are cut short, damaged, of another kind, animated, or past the limits.
std::optional<ImageDimensions> decode_image(std::string_view mime, std::string_view bytes);

}  // namespace tolv::asset_resolver
