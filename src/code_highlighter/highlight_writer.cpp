/*
 * Turns a code block into nested HTML spans. write_highlighted feeds the lines in order to one
 * tokenizer, so rules left open on one line continue on the next, and passes each token's scope
 * chain and text to a writer. The writer keeps its open spans across tokens and lines and emits
 * only the difference, so close has to come last.
 */
#include "code_highlighter/highlight_writer.hpp"

#include <vector>

#include "code_highlighter/tm_engine.hpp"
#include "support/text.hpp"

namespace tolv::code_highlighter {

namespace {

class SpanWriter {
 public:
  explicit SpanWriter(std::string& out) : out_(out) {}

  void write(ScopeNode const* scopes, std::string_view text) {
    if (text.empty()) return;
    path_.clear();
    for (ScopeNode const* s = scopes; s; s = s->parent)
      if (!s->scope.empty()) path_.push_back(s->scope);
    // path_ runs innermost first; the open spans outermost first.
    size_t depth = path_.size();
    // With source.js and string open and a token under source.js and comment, common is 1: one
    // span closes and one opens.
    size_t common = 0;
    while (common < open_.size() && common < depth && open_[common] == path_[depth - 1 - common]) ++common;
    while (open_.size() > common) {
      out_ += "</span>";
      open_.pop_back();
    }
    for (size_t i = common; i < depth; ++i) {
      std::string_view scope = path_[depth - 1 - i];
      out_ += "<span class=\"";
      klass_.assign(scope);
      for (auto& c : klass_)
        if (c == '.') c = ' ';
      text::append_escaped_html(out_, klass_);
      out_ += "\">";
      open_.emplace_back(scope);
    }
    text::append_escaped_html(out_, text);
  }

  void close() {
    for (size_t i = 0; i < open_.size(); ++i) out_ += "</span>";
    open_.clear();
  }

 private:
  std::string& out_;
  std::vector<std::string> open_;  // copies: per-line scope names do not outlive their line
  std::vector<std::string_view> path_;
  std::string klass_;
};

}  // namespace

void write_highlighted(std::string& out, Grammar const& grammar, std::string_view code) {
  LineTokenizer tokenizer(grammar);
  SpanWriter writer(out);
  for_each_line(code, [&](std::string_view content, std::string_view ending, size_t) {
    auto const& tokens = tokenizer.tokenize_line(content);
    for (Token const& t : tokens) {
      // Token offsets count a newline the tokenizer appends. A token starting at content.size()
      // covers only that newline, so the line's real ending is written.
      if (t.start >= content.size()) {
        writer.write(t.scopes, ending);
        break;
      }
      size_t end = std::min(t.end, content.size());
      writer.write(t.scopes, content.substr(t.start, end - t.start));
      if (t.end > content.size()) writer.write(t.scopes, ending);
    }
  });
  writer.close();
}

}  // namespace tolv::code_highlighter
