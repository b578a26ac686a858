#pragma once
// A TextMate-grammar tokenizer on Oniguruma. Grammars are compiled once per language and then shared read-only by
// every thread; the compiled regexes, with what each last found on the current line, live in per-thread caches
// because an Oniguruma regex and its match region must not be used from two threads at once.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolv::code_highlighter {

struct GrammarInfo;
class Grammar;

// One scope of a scope stack; the stack is read from the innermost node through `parent`.
struct ScopeNode {
  ScopeNode const* parent;
  std::string_view scope;
};

// Bytes [start, end) of the tokenized line with the scope stack that covers them.
struct Token {
  size_t start;
  size_t end;
  ScopeNode const* scopes;
};

// Lines longer than this are written in the current scopes without matching.
inline constexpr size_t max_tokenized_line_bytes = 20000;

// The compiled grammar of a language, built on first use and kept for the life of the process; null when the
// grammar cannot be read. Thread-safe.
Grammar const* grammar_for(GrammarInfo const& info);

// A grammar given as JSON text (its embedded languages come from the packed set); null when it is not a JSON
// object.
std::shared_ptr<Grammar const> grammar_from_json(std::string_view json_text);

// Tokenizes one text line by line, keeping the state between lines. One instance per code block and thread.
class LineTokenizer {
 public:
  explicit LineTokenizer(Grammar const& grammar);
  ~LineTokenizer();
  LineTokenizer(LineTokenizer const&) = delete;
  LineTokenizer& operator=(LineTokenizer const&) = delete;

  // `content` is one line without its line ending; the tokens cover content plus one "\n" (content.size() + 1
  // bytes) and are valid until the next call.
  std::vector<Token> const& tokenize_line(std::string_view content);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tolv::code_highlighter
