// Prints the scope stack of every character of a file as our engine sees it, one JSON array per line:
// [[start, end, [scope, ...]], ...] with offsets in code points, line endings left out. Used by the reference
// check in tools/highlight/reference-check.mjs.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "code_highlighter/grammar_store.hpp"
#include "code_highlighter/highlight_writer.hpp"
#include "code_highlighter/tm_engine.hpp"
#include "support/text.hpp"

using namespace tolv::code_highlighter;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: highlight_dump <scope-name> <file>\n");
    return 2;
  }
  GrammarInfo const* info = GrammarStore::instance().by_scope(argv[1]);
  if (!info) {
    std::fprintf(stderr, "highlight_dump: no grammar for %s\n", argv[1]);
    return 1;
  }
  Grammar const* grammar = grammar_for(*info);
  if (!grammar) {
    std::fprintf(stderr, "highlight_dump: grammar %s cannot be read\n", argv[1]);
    return 1;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "highlight_dump: cannot read %s\n", argv[2]);
    return 1;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  std::string code = buf.str();
  // One tokenizer serves the whole file, because a rule left open on one line, such as a block
  // comment, carries over to the next.
  LineTokenizer tokenizer(*grammar);
  std::string out;
  std::vector<std::string_view> scopes;
  for_each_line(code, [&](std::string_view content, std::string_view, size_t) {
    auto const& tokens = tokenizer.tokenize_line(content);
    out += '[';
    size_t cp = 0;
    bool first = true;
    for (Token const& t : tokens) {
      // Tokens past the content are left out and one that crosses its end is cut, so an empty line
      // prints as [].
      if (t.start >= content.size()) break;
      size_t end = std::min(t.end, content.size());
      // Token offsets are bytes, while the output wants code points. cp is carried from token to
      // token, which holds as long as the tokens cover the line without gaps: for a two-byte
      // letter followed by =, the byte ranges 0-2 and 2-3 print as 0-1 and 1-2.
      size_t n = tolv::text::count_code_points(content.substr(t.start, end - t.start));
      if (!first) out += ',';
      first = false;
      out += '[' + std::to_string(cp) + ',' + std::to_string(cp + n) + ",[";
      scopes.clear();
      // The chain runs from the innermost scope to the root, so it is collected first and then
      // written backwards, outermost first.
      for (ScopeNode const* s = t.scopes; s; s = s->parent) scopes.push_back(s->scope);
      for (size_t i = scopes.size(); i-- > 0;) {
        out += tolv::text::json_quote(scopes[i]);
        if (i) out += ',';
      }
      out += "]]";
      cp += n;
    }
    out += "]\n";
  });
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
