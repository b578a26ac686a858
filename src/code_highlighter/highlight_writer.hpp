#pragma once
// Writes tokenized code as nested spans, one span per scope, class = the scope's words ("keyword.control.js" ->
// "keyword control js"), text HTML-escaped.
#include <string>
#include <string_view>

namespace tolv::code_highlighter {

class Grammar;

void write_highlighted(std::string& out, Grammar const& grammar, std::string_view code);

// Calls `line` once per line of `code` (split at "\n"; a "\r" before it belongs to the line ending) with the line
// content, its ending ("\r\n", "\n" or "" on the last line) and the offset of the content.
template <class F>
void for_each_line(std::string_view code, F&& line) {
  size_t pos = 0;
  while (pos < code.size()) {
    size_t nl = code.find('\n', pos);
    size_t end = nl == std::string_view::npos ? code.size() : nl;
    size_t content_end = end;
    if (nl != std::string_view::npos && content_end > pos && code[content_end - 1] == '\r') --content_end;
    size_t next = nl == std::string_view::npos ? code.size() : nl + 1;
    line(code.substr(pos, content_end - pos), code.substr(content_end, next - content_end), pos);
    pos = next;
  }
}

}  // namespace tolv::code_highlighter
