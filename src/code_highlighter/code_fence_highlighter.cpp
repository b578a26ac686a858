#include "code_highlighter/code_fence_highlighter.hpp"

#include "support/text.hpp"

namespace tolv::code_highlighter {

// Plain text until the grammar engine lands: escaped text, no spans.
struct CodeFenceHighlighter::Impl {};

CodeFenceHighlighter::CodeFenceHighlighter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CodeFenceHighlighter::~CodeFenceHighlighter() = default;

void CodeFenceHighlighter::highlight_code_block(std::string& out, std::string_view, std::string_view code) const {
  text::append_escaped_html(out, code);
}

CodeFenceHighlighter const& init_code_fence_highlighter() {
  static CodeFenceHighlighter const instance(std::make_unique<CodeFenceHighlighter::Impl>());
  return instance;
}

}  // namespace tolv::code_highlighter
