#pragma once
// Clipboard images: the size an encoded image announces in its header, and the RGBA-to-PNG data URL step.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "file_access/clipboard_access.hpp"
#include "records/file_access_records.hpp"

namespace tolv::file_access {

inline constexpr uint64_t MAX_CLIPBOARD_IMAGE_BYTES = 67'108'864;
inline constexpr uint64_t MAX_CLIPBOARD_IMAGE_PIXELS = 25'000'000;

struct ImageSize {
  uint64_t width = 0;
  uint64_t height = 0;
};

// Width and height from a PNG, BMP or JPEG header (by its signature, whatever the type claims); none when the
// bytes are none of these or the header is cut short.
std::optional<ImageSize> encoded_image_size(std::string_view bytes);
// Whether an image of that size fits both limits (both inclusive) as RGBA.
bool fits_clipboard_limits(ImageSize size);

// A PNG of the pixels: RGBA, 8 bits, not interlaced, only the IHDR, IDAT and IEND chunks; none on any failure.
std::optional<std::string> encode_png_rgba(uint32_t width, uint32_t height, std::string_view rgba);

// The image as {"image/png", data URL}, or none when it is over a limit, its bytes do not match its size, or it
// cannot be encoded.
std::optional<records::ClipboardImage> encode_clipboard_image(ClipboardPixels const& pixels);

}  // namespace tolv::file_access
