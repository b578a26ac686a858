#pragma once
// The engine's printer embeds every TrueType face whole, once per use, and maps some CJK glyphs to look-alike
// radical characters in the text layer. This pass, run over a printed PDF before it replaces the target, keeps in
// each embedded face only the glyphs the pages draw (at their old numbers, so nothing on the page moves), maps
// those radicals back to the ideographs a reader searches for, and gives glyphs placed on their own the width
// they were drawn with, so that a reader of the text does not split words at them.
#include <optional>
#include <string>
#include <string_view>

namespace tolv::app_entry {

struct PdfCompaction {
  std::string bytes;
  int fonts_subset = 0;
  int text_maps_mended = 0;
  int widths_mended = 0;  // faces whose widths now say how far the pen moved
};

// The compacted file, or nothing when the file holds anything this pass does not read with certainty (then the
// printed file is kept as it is).
std::optional<PdfCompaction> compact_pdf_fonts(std::string_view pdf);

}  // namespace tolv::app_entry
