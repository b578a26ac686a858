// The host's reading of Markdown, for the rich editor's round-trip figures: documents in on stdin, each ended by a
// NUL byte; for each, on stdout, '1' when cmark-gfm's tree holds an HTML node (block or inline) or '0', then the
// HTML the host renders for it (its front matter apart, as a document's), then a NUL byte.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <iostream>
#include <iterator>
#include <string>

#include "markdown_renderer/render_document.hpp"

namespace {

bool holds_html(std::string const& markdown) {
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE);
  for (char const* name : {"table", "strikethrough", "autolink", "tasklist"}) {
    if (cmark_syntax_extension* e = cmark_find_syntax_extension(name)) cmark_parser_attach_syntax_extension(parser, e);
  }
  cmark_parser_feed(parser, markdown.data(), markdown.size());
  cmark_node* doc = cmark_parser_finish(parser);
  bool found = false;
  cmark_iter* iter = cmark_iter_new(doc);
  for (cmark_event_type ev; !found && (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node_type type = cmark_node_get_type(cmark_iter_get_node(iter));
    found = type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE;
  }
  cmark_iter_free(iter);
  cmark_node_free(doc);
  cmark_parser_free(parser);
  return found;
}

}  // namespace

int main() {
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    std::string doc = input.substr(start, end - start);
    std::cout << (holds_html(doc) ? '1' : '0') << tolv::markdown_renderer::render_document(doc).html << '\0';
    start = end + 1;
  }
  return 0;
}
