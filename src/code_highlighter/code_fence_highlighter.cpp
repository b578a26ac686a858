#include "code_highlighter/code_fence_highlighter.hpp"

#include "code_highlighter/grammar_store.hpp"
#include "code_highlighter/highlight_memo.hpp"
#include "code_highlighter/highlight_writer.hpp"
#include "code_highlighter/language_lookup.hpp"
#include "code_highlighter/tm_engine.hpp"
#include "support/text.hpp"

namespace tolv::code_highlighter {

// The packed grammar set; each language's grammar is compiled the first time a block needs it.
struct CodeFenceHighlighter::Impl {
  GrammarStore const& store = GrammarStore::instance();
};

CodeFenceHighlighter::CodeFenceHighlighter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CodeFenceHighlighter::~CodeFenceHighlighter() = default;

void CodeFenceHighlighter::highlight_code_block(std::string& out, std::string_view language,
                                                std::string_view code) const {
  GrammarInfo const* info = grammar_for_language(impl_->store, language, code);
  Grammar const* grammar = info ? grammar_for(*info) : nullptr;
  HighlightMemo& memo = highlight_memo();
  if (grammar && memo.append_to(out, language, code)) return;
  // Oniguruma is only ever given well-formed UTF-8; anything else is written as it is, as plain text.
  if (grammar && !text::is_valid_utf8(code)) grammar = nullptr;
  if (!grammar) {
    text::append_escaped_html(out, code);
    return;
  }
  size_t const start = out.size();
  write_highlighted(out, *grammar, code);
  memo.remember(language, code, std::string_view(out).substr(start));
}

CodeFenceHighlighter const& init_code_fence_highlighter() {
  static CodeFenceHighlighter const instance(std::make_unique<CodeFenceHighlighter::Impl>());
  return instance;
}

}  // namespace tolv::code_highlighter
