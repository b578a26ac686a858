#pragma once
// Document text in; sanitised body HTML, the heading tree and the blocks out.
#include <string>
#include <string_view>
#include <vector>

#include "records/document_records.hpp"

namespace tolv::markdown_renderer {

struct RenderedMarkdown {
  std::string html;
  std::vector<records::Heading> headings;
  std::vector<records::Block> blocks;
};

// Never fails; a pure function of the source. Safe to call from several threads at once.
RenderedMarkdown render_document(std::string_view source);
// The body passes, the converter, the sanitiser and the restore of the protected spans.
std::string render_markdown_html(std::string_view body);

}  // namespace tolv::markdown_renderer
