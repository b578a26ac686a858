/*
 * Measures a text against the render ceiling by adding up the stretches between data: runs and
 * leaving the runs themselves out, stopping once the sum passes the limit.
 */
#include "documents/render_ceiling.hpp"

#include "support/text.hpp"

namespace tolv::documents {
namespace {

bool ends_payload(char c) {
  return c == ')' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ' ' || c == '\t' || c == '\n' ||
         c == '\r' || c == '\f' || c == '\v';
}

// The next "data:" at or after `from`, in any case; npos when there is none.
size_t find_data_scheme(std::string_view text, size_t from) {
  for (size_t at = text.find(':', from); at != std::string_view::npos; at = text.find(':', at + 1)) {
    // A colon with fewer than four characters between `from` and it cannot end a scheme that
    // starts at or after `from`; the test also keeps at - 4 from wrapping below zero.
    if (at < from + 4) continue;
    if (text::ascii_istarts_with(text.substr(at - 4), "data:")) return at - 4;
  }
  return std::string_view::npos;
}

}  // namespace

bool beyond_render_ceiling(std::string_view text) {
  if (text.size() <= kRenderCeilingBytes) return false;
  size_t counted = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t at = find_data_scheme(text, pos);
    if (at == std::string_view::npos) return counted + (text.size() - pos) > kRenderCeilingBytes;
    counted += at - pos;
    if (counted > kRenderCeilingBytes) return true;
    size_t end = at + 5;
    while (end < text.size() && !ends_payload(text[end])) ++end;
    pos = end;
  }
  return counted > kRenderCeilingBytes;
}

}  // namespace tolv::documents
