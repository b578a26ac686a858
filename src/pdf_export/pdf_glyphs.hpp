#pragma once
// What the pages of a printed PDF draw with each face whose strings are two-byte glyph numbers, read from every
// content stream the pages reach, and the widths that say how far the pen really moved after glyphs placed on
// their own.
#include <map>
#include <optional>
#include <set>

#include "pdf_export/pdf_objects.hpp"

namespace tolv::app_entry::pdf {

// The object of the embedded TrueType program of a face whose glyphs can be cut down, or 0.
int subsettable_font_file(File const& file, Value const& font);

struct GlyphUse {
  std::map<int, std::set<unsigned>> glyphs;  // face object -> the glyph numbers drawn with it
  std::map<int, Value> widths;               // descendant face object -> its /W, where some width changes
};

// Nothing when some content cannot be read with certainty, or a face is named where no page's content was read:
// such a face could draw glyphs this reading never saw.
std::optional<GlyphUse> read_glyph_use(File const& file);

}  // namespace tolv::app_entry::pdf
