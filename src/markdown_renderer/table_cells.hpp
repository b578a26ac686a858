#pragma once
// The cap on the empty cells the parser adds to pad short table rows to the header's width.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolv::markdown_renderer {

// Later releases of the parser stop a table at the row that finds more than this many padded cells before it;
// the row then starts a paragraph. Ours pads every row, so a wide header over many short rows would cost memory
// and output far beyond the size of the document.
inline constexpr size_t kMaxPaddedTableCells = 0x80000;

// The Markdown with each such table ended where the later releases end it (a blank line, in the row's block
// quotes, put before the row), or nothing when no table comes near the cap.
std::optional<std::string> cap_padded_table_cells(std::string_view markdown);

// Cells of a table row as the parser splits it: at pipes not escaped by a backslash, one leading and one
// trailing pipe dropped.
size_t count_row_cells(std::string_view row);

// The column count of a table delimiter row (cells of hyphens with optional colons at their ends, at least one
// pipe), or 0 for a line that is none.
size_t delimiter_row_columns(std::string_view row);

}  // namespace tolv::markdown_renderer
