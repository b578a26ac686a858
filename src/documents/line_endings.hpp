#pragma once
// Line endings kept through a save: a file that mixes CRLF and LF lines keeps the ending of every line the save
// leaves as it was; only the lines that changed get the document's ending.
#include <string>
#include <string_view>

namespace tolv::documents {

// Both a CRLF pair and a line feed without a carriage return before it.
bool has_mixed_line_endings(std::string_view text);

// `text` with CRLF line ends, except that each of its lines paired with an unchanged line of `old` (its content
// without the line end compared, in order) takes that line's own end. A lone carriage return stays as it is.
std::string crlf_keeping_old_endings(std::string_view text, std::string_view old);

}  // namespace tolv::documents
