#pragma once
// "{width=N}" after an image link sizes the image; spaces in a local image path become "%20".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolv::markdown_renderer {

using ImageWidths = std::vector<std::optional<uint16_t>>;

struct ImageWidthExtraction {
  std::string text;
  ImageWidths widths;  // one element per image link found, in order
};

ImageWidthExtraction extract_image_widths(std::string_view text);
// Gives the k-th "<img" of the HTML the k-th width.
std::string apply_image_widths(std::string_view html, ImageWidths const& widths);

}  // namespace tolv::markdown_renderer
