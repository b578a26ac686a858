#pragma once
// Which grammar highlights a code block: the fence alias table, then a file extension, then a grammar name
// (ASCII case-insensitive), then the first line of the code; null means plain text.
#include <string_view>

namespace tolv::code_highlighter {

struct GrammarInfo;
class GrammarStore;

// The syntax name of an alias ("ts" -> "javascript"); exact, case-sensitive; other names come back unchanged.
std::string_view resolve_alias(std::string_view language);

GrammarInfo const* find_by_token(GrammarStore const& store, std::string_view token);
GrammarInfo const* find_by_first_line(GrammarStore const& store, std::string_view code);

// The whole lookup for a fence's first info word (trimmed here).
GrammarInfo const* grammar_for_language(GrammarStore const& store, std::string_view language, std::string_view code);

}  // namespace tolv::code_highlighter
