#pragma once
// Text too large for any window to show rendered. The rich editor takes at most 1,000,000 UTF-16 code units of
// Markdown (each embedded image's data URL counting 128); a larger document opens in the plain source surface,
// which never reads the rendering. Rendering it anyway cost minutes and gigabytes for a 50 MB file, so such text
// is not rendered at all: its snapshot carries no HTML, contents or blocks.
#include <cstddef>
#include <string_view>

namespace tolv::documents {

// Three UTF-8 bytes at most per UTF-16 code unit: more bytes than this outside data URLs means more code units
// than the rich editor takes, whatever the characters.
inline constexpr size_t kRenderCeilingBytes = 3'000'000;

// True when `text`, less every "data:" run up to its end (white space, a quote, ")", "<" or ">"), is longer than
// the ceiling. Leaving out more than the rich editor's own count does keeps this on the safe side: text it
// calls too large is always too large for the rich editor too.
bool beyond_render_ceiling(std::string_view text);

}  // namespace tolv::documents
