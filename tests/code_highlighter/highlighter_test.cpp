/*
 * Checks syntax highlighting from language name to markup. A name is resolved to a grammar, a
 * tokenizer splits the code line by line into scoped tokens, and a writer turns them into span
 * elements. Some tests go through the public highlighter, which also consults a shared memo;
 * others feed a grammar written inline as JSON to the tokenizer or the writer directly. Two
 * helpers make results comparable: text_of strips markup back to source text, and describe prints
 * tokens with their scopes. The shared grammars and the memo are also used from two threads at
 * once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "code_highlighter/code_fence_highlighter.hpp"
#include "code_highlighter/grammar_store.hpp"
#include "code_highlighter/highlight_memo.hpp"
#include "code_highlighter/highlight_writer.hpp"
#include "code_highlighter/language_lookup.hpp"
#include "code_highlighter/tm_engine.hpp"

namespace tolv::code_highlighter {
namespace {

// The corpus and the committed NOTICE are looked up below this folder; without the variable, the
// tests must run from the source root.
std::string source_dir() {
  char const* dir = std::getenv("TOLV_SOURCE_DIR");
  return dir ? dir : ".";
}

// A file that cannot be opened reads as an empty string, so a test that compares contents needs
// its own check for emptiness.
std::string read_file(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

std::string highlight(std::string_view language, std::string_view code) {
  std::string out;
  init_code_fence_highlighter().highlight_code_block(out, language, code);
  return out;
}

// The text of markup: tags dropped, the escapes the writer uses undone.
std::string text_of(std::string_view html) {
  std::string out;
  // Relies on the writer closing what it opens: after < there must be a >, because npos + 1 wraps
  // to 0 and the scan would start over.
  for (size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      i = html.find('>', i) + 1;
    } else if (html[i] == '&') {
      size_t semi = html.find(';', i);
      std::string_view ent = html.substr(i, semi - i + 1);
      out += ent == "&lt;" ? "<" : ent == "&gt;" ? ">" : ent == "&amp;" ? "&" : ent == "&quot;" ? "\"" : "?";
      i = semi + 1;
    } else {
      out += html[i++];
    }
  }
  return out;
}

// "[text](scope scope)" per token, the grammar's own root scope left out.
std::string describe(Grammar const& g, std::string_view code) {
  std::string out;
  std::string last;
  std::string last_scopes;
  auto flush = [&] {
    std::string piece = last.empty() ? "" : "[" + last + "](" + last_scopes + ")";
    last.clear();
    return piece;
  };
  LineTokenizer tok(g);
  for_each_line(code, [&](std::string_view content, std::string_view, size_t) {
    for (Token const& t : tok.tokenize_line(content)) {
      if (t.start >= content.size()) break;
      std::vector<std::string_view> scopes;
      // Stops at the node without a parent, which is the root scope, and inserts at the front
      // because the chain runs from inner to outer.
      for (ScopeNode const* s = t.scopes; s && s->parent; s = s->parent) scopes.insert(scopes.begin(), s->scope);
      std::string joined;
      for (auto s : scopes) joined += (joined.empty() ? "" : " ") + std::string(s);
      std::string text(content.substr(t.start, std::min(t.end, content.size()) - t.start));
      // Neighbouring tokens with the same scopes are joined, so expected strings do not depend on
      // how the engine splits a stretch: in "abdbc" below, b and d match separately yet show as
      // [bd].
      if (!last.empty() && joined == last_scopes) {
        last += text;
      } else {
        out += flush();
        last = text;
        last_scopes = joined;
      }
    }
    out += flush() + "/";
  });
  return out;
}

char const* scope_of(std::string_view language, std::string_view code = "") {
  auto const* g = grammar_for_language(GrammarStore::instance(), language, code);
  return g ? g->scope_name.c_str() : "plain";
}

// A name with no alias comes back unchanged, and case counts: ts becomes javascript, while TS
// stays TS and later finds no grammar.
TEST(LanguageLookup, AliasesAreExactAndCaseSensitive) {
  struct Case {
    char const* in;
    char const* out;
  };
  for (Case c : {Case{"js", "javascript"}, {"mjs", "javascript"}, {"cjs", "javascript"}, {"mts", "javascript"},
                 {"cts", "javascript"}, {"ts", "javascript"}, {"typescript", "javascript"}, {"jsx", "jsx"},
                 {"tsx", "jsx"}, {"typescriptreact", "jsx"}, {"sh", "bash"}, {"zsh", "bash"}, {"shell", "bash"},
                 {"md", "markdown"}, {"rs", "rust"}, {"py", "python"}, {"rb", "ruby"}, {"kt", "kotlin"},
                 {"kts", "kotlin"}, {"yml", "yaml"}, {"TS", "TS"}, {"Py", "Py"}, {"go", "go"}})
    EXPECT_EQ(resolve_alias(c.in), c.out) << c.in;
}

// ts is an alias and so yields source.js, while TypeScript is not one and reaches the grammar of
// that name, source.ts. The first line of the code is consulted when a name such as "script" finds
// nothing, but not when the name is empty.
TEST(LanguageLookup, ExtensionThenNameThenFirstLineThenPlain) {
  struct Case {
    char const* language;
    char const* code;
    char const* scope;
  };
  for (Case c : {
           Case{"ts", "", "source.js"},           // alias wins over the TypeScript grammar
           {"TS", "let x = 1", "plain"},          // looked up unchanged: no extension or name "TS"
           {"  py\t", "", "source.python"},       // trimmed first
           {"JavaScript", "", "source.js"},       // the picker's names, by name without regard to case
           {"TypeScript", "", "source.ts"},
           {"TSX", "", "source.tsx"},
           {"html", "", "text.html.basic"},
           {"yaml", "", "source.yaml"},
           {"yml", "", "source.yaml"},
           {"toml", "", "source.toml"},
           {"sh", "", "source.shell"},
           {"bash", "", "source.shell"},
           {"rs", "", "source.rust"},
           {"hpp", "", "source.cpp"},
           {"c#", "", "source.cs"},
           {"dockerfile", "", "source.dockerfile"},
           {"Makefile", "", "source.makefile"},
           {"", "#!/usr/bin/env python3\n", "plain"},  // no language means plain text
           {"script", "#!/usr/bin/env python3\nprint(1)\n", "source.python"},
           {"script", "#!/bin/bash -e\n", "source.shell"},
           {"script", "#!/usr/bin/env node\n", "source.js"},
           {"script", "#!/usr/bin/ruby\n", "source.ruby"},
           {"script", "#!/usr/bin/perl -w\r\n", "source.perl"},
           {"page", "<?php echo 1; ?>", "source.php"},
           {"feed", "<?xml version=\"1.0\"?>\n<a/>", "text.xml"},
           {"page", "<!doctype html>\n<p>", "text.html.basic"},
           {"unknown", "plain words\n", "plain"},
           {"cpp-macro", "", "plain"},  // embedded-only grammars are not chosen by name
       })
    EXPECT_STREQ(scope_of(c.language, c.code), c.scope) << "[" << c.language << "]";
}

TEST(Highlight, ClassBasedSpansNamedByScopeWords) {
  // Dots in a scope name become spaces in the class attribute, so keyword.control.flow.js turns
  // into four class words that a style sheet can match one by one.
  std::string html = highlight("js", "return a < b && \"x\";\n");
  EXPECT_NE(html.find("<span class=\"source js\">"), std::string::npos) << html;
  EXPECT_NE(html.find("<span class=\"keyword control flow js\">return</span>"), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;"), std::string::npos);
  EXPECT_NE(html.find("&amp;&amp;"), std::string::npos);
  EXPECT_EQ(html.find("style="), std::string::npos);
  EXPECT_EQ(text_of(html), "return a < b && \"x\";\n");
}

TEST(Highlight, PlainTextIsEscapedWithoutSpans) {
  for (char const* lang : {"", "TS", "no-such-language"}) {
    EXPECT_EQ(highlight(lang, "a <b> & \"c\"\n"), "a &lt;b&gt; &amp; &quot;c&quot;\n") << lang;
  }
  // Malformed UTF-8 never reaches the regex engine and comes back byte for byte.
  EXPECT_EQ(highlight("js", "var s = \"\xC3\";\xFF\n"), "var s = &quot;\xC3&quot;;\xFF\n");
}

// Every shipped grammar, fed its corpus sample when there is one and a mixed sample anyway, gives back the text.
TEST(Highlight, TextRoundTripsForEveryShippedGrammar) {
  // Mixes openers of many syntaxes, some left unclosed, with multi-byte text, a CRLF ending and no
  // final newline, so rules still open at the end of the input are met too.
  std::string const mixed =
      "#!/bin/sh\n<?xml ?>\n<div class=\"a\">x & y</div>\n/* c */ // d\n# e\n-- f\n\"unterminated\n'q' `t`\n"
      "{ [ ( ) ] } <<EOF\nEOF\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \\ $x @y %z\r\n\ttab\r\n---\n```\nend";
  std::string const corpus = source_dir() + "/tests/code_highlighter/corpus/";
  auto const& store = GrammarStore::instance();
  ASSERT_GE(store.grammars().size(), 37u);
  for (auto const& info : store.grammars()) {
    Grammar const* g = grammar_for(info);
    ASSERT_NE(g, nullptr) << info.name;
    std::vector<std::string> samples{mixed};
    std::error_code ec;
    // With an error code passed in, a grammar without a corpus folder yields an empty range
    // instead of an exception, and the mixed sample still runs.
    for (auto const& entry : std::filesystem::directory_iterator(corpus + info.name, ec))
      samples.push_back(read_file(entry.path()));
    for (auto const& sample : samples) {
      std::string out;
      // Takes the grammar directly, past name lookup and memo, so grammars that cannot be chosen
      // by name are covered as well.
      write_highlighted(out, *g, sample);
      EXPECT_EQ(text_of(out), sample) << info.name;
    }
  }
}

TEST(Highlight, LongLineIsWrittenInTheCurrentScopesWithoutMatching) {
  // The line is 9 + 25,000 + 2 = 25,011 bytes long, beyond the length up to which the engine
  // matches.
  std::string long_line = "var s = \"" + std::string(25000, 'x') + "\";";
  std::string code = "/* open\n" + long_line + "\n*/ return 1;\n";
  std::string html = highlight("js", code);
  EXPECT_EQ(text_of(html), code);
  // The long line stays inside the comment that was open, and the comment still closes on the next line.
  size_t at = html.find("var s = &quot;xxx");
  ASSERT_NE(at, std::string::npos);
  size_t next_tag = html.find('<', at);
  // Both quotes grow from 1 to 6 characters in the markup, so with no tag inside the line the next
  // one is at least 25,021 places on.
  EXPECT_GT(next_tag, at + long_line.size()) << "matched inside the long line";
  EXPECT_EQ(html.find("string"), std::string::npos) << "the long line was not matched";
  EXPECT_EQ(html.compare(next_tag, 43, "<span class=\"punctuation definition comment"), 0) << html.substr(next_tag, 80);
  EXPECT_NE(html.find("<span class=\"keyword control flow js\">return</span>"), std::string::npos);
}

TEST(Highlight, TwoThreadsAtOnceGiveTheSameMarkup) {
  std::string const js = read_file(source_dir() + "/tests/code_highlighter/corpus/javascript/app.js");
  std::string const md = "# Title\n\n```python\ndef f(x):\n    return x * 2\n```\n\n- item `code`\n";
  ASSERT_FALSE(js.empty());
  std::string const want_js = highlight("js", js);
  std::string const want_md = highlight("md", md);
  std::vector<std::string> got(2);
  // The threads take the two languages in opposite order, so different grammars can be in use
  // together. Each thread writes just its own slot of got, which needs no lock, and the slots are
  // read after the joins.
  auto run = [&](int which) {
    for (int i = 0; i < 40; ++i) {
      highlight_memo().clear();  // the engine itself, not the memo's copies
      std::string a = highlight(which ? "md" : "js", which ? md : js);
      std::string b = highlight(which ? "js" : "md", which ? js : md);
      if (a != (which ? want_md : want_js) || b != (which ? want_js : want_md)) got[which] = "differs";
    }
  };
  std::thread t1(run, 0), t2(run, 1);
  t1.join();
  t2.join();
  EXPECT_EQ(got[0], "");
  EXPECT_EQ(got[1], "");
}

// Embedded grammars are loaded on first need; two threads needing them at once must both see them whole.
TEST(Engine, EmbeddedGrammarsLoadedLazilyFromTwoThreads) {
  auto g = grammar_from_json(R"g({"scopeName":"t","patterns":[
    {"begin":"^py$","end":"^end$","contentName":"py","patterns":[{"include":"source.python"}]},
    {"begin":"^js$","end":"^end$","contentName":"js","patterns":[{"include":"source.js"}]},
    {"begin":"^no$","end":"^end$","contentName":"no","patterns":[{"include":"source.not-shipped"}]}]})g");
  ASSERT_TRUE(g);
  std::string const code = "py\ndef f(): return 1\nend\njs\nreturn 2;\nend\nno\nreturn 3\nend\n";
  std::vector<std::string> got(2);
  std::thread a([&] { got[0] = describe(*g, code); });
  std::thread b([&] { got[1] = describe(*g, code); });
  a.join();
  b.join();
  EXPECT_EQ(got[0], got[1]);
  // An include brings in the other grammar's patterns but not its root scope: def stands under py,
  // which comes from contentName, and source.python does not appear.
  EXPECT_NE(got[0].find("[def](py meta.function.python storage.type.function.python)"), std::string::npos) << got[0];
  EXPECT_NE(got[0].find("[return](js keyword.control.flow.js)"), std::string::npos) << got[0];
  // A rule whose only patterns name a grammar that is not shipped is dropped altogether.
  EXPECT_NE(got[0].find("[no]()/[return 3]()/"), std::string::npos) << got[0];
}

TEST(Engine, RuleFeatures) {
  // want uses the notation of describe: [text](scopes) for a run, a slash at each line end, and ()
  // where just the root scope applies.
  struct Case {
    char const* name;
    char const* grammar;
    char const* code;
    char const* want;
  };
  // In these raw strings a doubled backslash is JSON's escape, so the engine sees one. In the
  // first case (\w+) captures EOT and \1 in the end pattern becomes EOT, so the line EOTX does not
  // close the rule.
  Case const cases[] = {
      {"back-reference in end",
       R"g({"scopeName":"t","patterns":[{"begin":"<<(\\w+)","end":"^\\1$","name":"string.heredoc"}]})g",
       "<<EOT\nEOTX\nEOT\nz",
       "[<<EOT](string.heredoc)/[EOTX](string.heredoc)/[EOT](string.heredoc)/[z]()/"},
      {"while continues while it matches",
       R"g({"scopeName":"t","patterns":[{"begin":"^>","while":"^>","name":"quote","patterns":[{"match":"b","name":"bold"}]}]})g",
       ">ab\n>b\nb",
       "[>a](quote)[b](quote bold)/[>](quote)[b](quote bold)/[b]()/"},
      {"\\G only where the previous match ended",
       R"g({"scopeName":"t","patterns":[{"begin":"a","end":"(?!\\G)","patterns":[{"match":"\\Gb","name":"first"}]}]})g",
       "abb",
       "[a]()[b](first)[b]()/"},
      {"\\A and \\G fail away from their anchors; escaped and bracketed A and G are letters",
       R"g({"scopeName":"t","patterns":[{"begin":"a","end":"^end","name":"blk","patterns":[
         {"match":"\\Gb|\\Ac|d","name":"m"},{"match":"x[\\]A]|\\\\A","name":"lit"}]}]})g",
       "abdbc\nc x] xA \\A\nend",
       "[a](blk)[bd](blk m)[bc](blk)/[c ](blk)[x]](blk lit)[ ](blk)[xA](blk lit)[ ](blk)[\\A](blk lit)/"
       "[end](blk)/"},
      {"applyEndPatternLast lets patterns win ties with end",
       R"g({"scopeName":"t","patterns":[{"begin":"\\(","end":"\\)","applyEndPatternLast":1,"name":"p","patterns":[{"match":"\\)\\)","name":"dbl"}]}]})g",
       "(x))",
       "[(x](p)[))](p dbl)/"},
      {"captures with nested patterns, contentName and $1 in names",
       R"g({"scopeName":"t","patterns":[{"begin":"(\\w+)(:)","end":";","contentName":"body.$1","beginCaptures":{"1":{"name":"key.$1","patterns":[{"match":"o","name":"oh"}]}}}]})g",
       "foo:x;",
       "[f](key.foo)[oo](key.foo oh)[:]()[x](body.foo)[;]()/"},
      {"an empty match without progress does not loop",
       R"g({"scopeName":"t","patterns":[{"match":"(?=x)","name":"nothing"},{"begin":"(?=y)","end":"(?=y)","name":"stuck"}]})g",
       "axyb\ny",
       "[axyb]()/[y](stuck)/"},
      {"scope names with spaces are several scopes",
       R"g({"scopeName":"t","patterns":[{"match":"k","name":"a.b c.d"}]})g", "k", "[k](a.b c.d)/"},
      {"a match found ahead but covered by an earlier token is searched for again",
       R"g({"scopeName":"t","patterns":[{"match":"b","name":"bee"},{"match":"abc","name":"abc"}]})g", "xabcb\nbab",
       "[x]()[abc](abc)[b](bee)/[b](bee)[a]()[b](bee)/"},
      {"what a pattern found on the whole line does not carry over to a capture's shorter text",
       R"g({"scopeName":"t","patterns":[{"include":"#last"},{"match":"(\\w+) (\\w+)","captures":{"1":{"patterns":[{"include":"#last"}]}}}],"repository":{"last":{"match":"\\w$","name":"last"}}})g",
       "ab cd", "[a]()[b](last)[ cd]()/"},
      {"patterns whose possible first characters are read ahead of the search",
       R"g({"scopeName":"t","patterns":[{"match":"x{1,0}y","name":"y"},{"match":"(?i:k)","name":"k"},{"match":"(?=b)\\w+","name":"b"},{"match":"[]q]","name":"q"},{"match":"\\s*-","name":"dash"},{"match":"(?:a|)z","name":"z"}]})g",
       "y K bc ] -z", "[y](y)[ ]()[K](k)[ ]()[bc](b)[ ]()[]](q)[ -](dash)[z](z)/"},
      {"include by name, $self and another grammar",
       R"g({"scopeName":"t","patterns":[{"include":"#r"}],"repository":{"r":{"begin":"\\[","end":"\\]","name":"br","patterns":[{"include":"$self"},{"include":"source.json"}]}}})g",
       "[[1]]", "[[](br)[[](br br)[1](br br constant.numeric.json)[]](br br)[]](br)/"},
  };
  // Two cases guard search results that are kept for reuse. In xabcb, b is first found at offset
  // 2, but abc wins at 1 and covers it, so b must be searched again from 4. In "ab cd", \w$ is
  // found at d on the whole line, yet within capture 1 the text ends after b, so b matches there.
  for (auto const& c : cases) {
    auto g = grammar_from_json(c.grammar);
    ASSERT_TRUE(g) << c.name;
    EXPECT_EQ(describe(*g, c.code), c.want) << c.name;
  }
}

// Our retry limits sit well below Oniguruma's defaults (10 million steps per match, none per search), so a
// pattern that backtracks too much gives up early and counts as no match. Each case below does match under the
// defaults (after about 0.05 s and 1 s of work): the "slow" scope showing up means our limits are not in force.
TEST(Engine, CatastrophicPatternGivesUpInsteadOfHanging) {
  // A run of 22 letters can be split into a and aa in 28,657 ways. One such try is cheap enough,
  // but over 400 runs the tries add up until the search gives up before it reaches the z.
  std::string many_runs;
  for (int i = 0; i < 400; ++i) many_runs += std::string(22, 'a') + " ";
  // In the second case the first branch has about 3.5 million splits of 32 letters to reject
  // before a+b could match; hitting the limit ends the match instead of moving on to that branch.
  struct Case {
    char const* name;
    // Pasted into JSON without escaping, so a pattern here must hold no quote or backslash.
    char const* pattern;
    std::string code;
  } const cases[] = {
      {"exponential, never matches", "(a|aa)+$", std::string(60, 'a') + "b\nok"},
      {"one match over the per-match limit", "^(?:(a|aa)+c|a+b)", std::string(32, 'a') + "b"},
      {"many cheap tries over the per-search limit", "(a|aa)+c|z", many_runs + "z"},
  };
  for (auto const& c : cases) {
    auto g = grammar_from_json(std::string(R"g({"scopeName":"t","patterns":[{"match":")g") + c.pattern +
                               R"g(","name":"slow"}]})g");
    ASSERT_TRUE(g) << c.name;
    std::string out;
    write_highlighted(out, *g, c.code);
    // Giving up may cost scopes but not text.
    EXPECT_EQ(text_of(out), c.code) << c.name;
    EXPECT_EQ(out.find("slow"), std::string::npos) << c.name << ": matched, so the retry limits are not ours";
  }
}

TEST(Grammars, NoticeInTheRepositoryMatchesTheShippedSet) {
  std::string committed = read_file(source_dir() + "/src/code_highlighter/NOTICE");
  std::string embedded = GrammarStore::instance().notices();
  // read_file gives an empty string for a missing file, so an empty notice would compare equal to
  // it; this check rules that out.
  ASSERT_FALSE(embedded.empty());
  EXPECT_TRUE(committed == embedded) << "run the build and copy " TOLV_GRAMMAR_NOTICE_BUILT " to src/code_highlighter";
  EXPECT_TRUE(read_file(TOLV_GRAMMAR_NOTICE_BUILT) == embedded);
}

}  // namespace
}  // namespace tolv::code_highlighter
