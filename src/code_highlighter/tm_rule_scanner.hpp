#pragma once
// The per-thread scanners: for each rule, the list of compiled regexes its patterns make, searched together for the
// leftmost match. An Oniguruma regex and its match region must not be used from two threads at once, so each thread
// compiles its own.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "code_highlighter/tm_grammar.hpp"

namespace tolv::code_highlighter::tm {

struct Scanner;

struct MatchResult {
  int rule_id;
  std::vector<Capture> caps;
};

// What one thread has compiled; scanners handed out stay valid while `generation` is unchanged.
uint64_t scanner_generation();
// A new serial for each line tokenized on this thread: the regexes' remembered answers are per line.
uint64_t next_line_serial();

// The scanner of a rule's patterns (or of its while pattern), with its end or while pattern resolved to
// `end_rule` when that holds back-references.
Scanner* scanner_for(Grammar const& g, Rule const& r, std::string const* end_rule, bool for_while);

// The leftmost match of the scanner's regexes on `text` from `pos` (an earlier regex wins a tie) into `m`; false
// when none. `allow_a` and `allow_g` tell whether \A and \G may match at `pos`.
bool search(Scanner* sc, std::string_view text, int pos, bool allow_a, bool allow_g, uint64_t line_serial,
            MatchResult& m);

}  // namespace tolv::code_highlighter::tm
