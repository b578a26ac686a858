#pragma once
// Scope names: "$1" and "${1:/downcase}" filled from a match's captures, and the scope selectors of injections.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "code_highlighter/tm_grammar.hpp"

namespace tolv::code_highlighter::tm {

// `$1` or `${1:/downcase}` in a scope name.
bool has_capture_refs(std::string_view s);

std::string replace_captures(std::string_view name, std::string_view line, std::vector<Capture> const& caps);

// The matchers of a selector with their priority (-1 for "L:", 1 for "R:", else 0), in the selector's order.
std::vector<std::pair<Matcher, int>> parse_scope_selector(std::string_view text);

}  // namespace tolv::code_highlighter::tm
