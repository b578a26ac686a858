#pragma once
// The text maps of a printed PDF: the engine names some CJK glyphs by the radical of the same shape (U+2F47 for
// 日), which a reader then copies and searches for instead of the ideograph.
#include <optional>
#include <string>

namespace tolv::app_entry::pdf {

// A text map (ToUnicode CMap) with radicals read as the ideographs they stand for, the rest kept as it was;
// nothing when no mapping changes or the map cannot be read.
std::optional<std::string> mended_text_map(std::string const& cmap);

}  // namespace tolv::app_entry::pdf
