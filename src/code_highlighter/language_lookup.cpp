/*
 * Chooses the grammar for a fenced code block from its language word, with the code's first line
 * as the fallback. grammar_for_language trims the word, replaces a known alias, and searches the
 * store by extension, alias and name; only when that finds nothing does it read a shebang or
 * markup opening. Hidden grammars are passed over on each of these paths.
 */
#include "code_highlighter/language_lookup.hpp"

#include <array>
#include <utility>

#include "code_highlighter/grammar_store.hpp"
#include "support/text.hpp"

namespace tolv::code_highlighter {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

constexpr std::array<Pair, 20> aliases{{
    {"js", "javascript"}, {"mjs", "javascript"}, {"cjs", "javascript"}, {"mts", "javascript"},
    {"cts", "javascript"}, {"ts", "javascript"}, {"typescript", "javascript"},
    {"jsx", "jsx"}, {"tsx", "jsx"}, {"typescriptreact", "jsx"},
    {"sh", "bash"}, {"zsh", "bash"}, {"shell", "bash"},
    {"md", "markdown"}, {"rs", "rust"}, {"py", "python"}, {"rb", "ruby"},
    {"kt", "kotlin"}, {"kts", "kotlin"}, {"yml", "yaml"},
}};

// Common file extensions the grammars themselves do not list, by grammar name.
constexpr std::array<Pair, 24> extra_extensions{{
    {"javascript", "js"}, {"typescript", "ts"}, {"c", "h"}, {"cpp", "cc"}, {"cpp", "cxx"}, {"cpp", "hpp"},
    {"cpp", "hh"}, {"cpp", "h++"}, {"html", "htm"}, {"html", "xhtml"}, {"markdown", "markdown"},
    {"markdown", "mkd"}, {"markdown", "mdown"}, {"python", "pyw"}, {"python", "pyi"}, {"shellscript", "bash"},
    {"xml", "xsd"}, {"xml", "svg"}, {"latex", "tex"}, {"ruby", "rake"}, {"perl", "pl"}, {"perl", "pm"},
    {"csharp", "csx"}, {"powershell", "psm1"},
}};

GrammarInfo const* visible_by_name(GrammarStore const& store, std::string_view name) {
  GrammarInfo const* g = store.by_name(name);
  return g && !g->hidden ? g : nullptr;
}

// The interpreter named by a shebang line: "#!/usr/bin/env python3 -u" -> "python3".
std::string_view shebang_program(std::string_view line) {
  // The caller has already checked for "#!", so two characters exist to drop.
  line.remove_prefix(2);
  auto word = [&]() {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    size_t end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    std::string_view w = line.substr(0, end);
    line.remove_prefix(end);
    return w;
  };
  std::string_view program = word();
  if (size_t slash = program.rfind('/'); slash != std::string_view::npos) program.remove_prefix(slash + 1);
  if (program == "env") {
    // Options of env are skipped until a word without a leading dash. At the end of the line
    // word() gives an empty view, which also ends the loop.
    std::string_view next = word();
    while (next.starts_with("-")) next = word();
    program = next;
  }
  return program;
}

// Accepts a version after the name: "python3.11" leaves "3.11" and matches "python", while "shfmt"
// leaves "fmt" and does not match "sh".
bool starts_with_name(std::string_view program, std::string_view name) {
  if (!program.starts_with(name)) return false;
  std::string_view rest = program.substr(name.size());
  for (char c : rest)
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  return true;
}

}  // namespace

std::string_view resolve_alias(std::string_view language) {
  for (auto const& [alias, name] : aliases)
    if (alias == language) return name;
  return language;
}

// Returns the first hit in store order, trying file types and aliases of all visible grammars
// before the extra table, and names last. A table row whose grammar is absent or hidden does not
// end the search. "bash", for instance, reaches "shellscript" through the table when no visible
// grammar lists it.
GrammarInfo const* find_by_token(GrammarStore const& store, std::string_view token) {
  if (token.empty()) return nullptr;
  for (auto const& g : store.grammars()) {
    if (g.hidden) continue;
    for (auto const& ext : g.file_types)
      if (ext == token) return &g;
    for (auto const& alias : g.aliases)
      if (alias == token) return &g;
  }
  for (auto const& [name, ext] : extra_extensions)
    if (ext == token)
      if (auto const* g = visible_by_name(store, name)) return g;
  for (auto const& g : store.grammars()) {
    if (g.hidden) continue;
    if (text::ascii_iequals(g.display_name, token) || text::ascii_iequals(g.name, token)) return &g;
  }
  return nullptr;
}

GrammarInfo const* find_by_first_line(GrammarStore const& store, std::string_view code) {
  std::string_view line = code.substr(0, code.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  // A byte order mark would hide the "#!" or "<?" that has to come first.
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  if (line.starts_with("#!")) {
    std::string_view program = shebang_program(line);
    static constexpr std::array<Pair, 11> interpreters{{
        {"bash", "shellscript"}, {"sh", "shellscript"}, {"zsh", "shellscript"}, {"dash", "shellscript"},
        {"ksh", "shellscript"}, {"python", "python"}, {"node", "javascript"}, {"nodejs", "javascript"},
        {"ruby", "ruby"}, {"perl", "perl"}, {"pwsh", "powershell"},
    }};
    for (auto const& [prefix, name] : interpreters)
      if (starts_with_name(program, prefix)) return visible_by_name(store, name);
    // A shebang with an unlisted interpreter ends the lookup; the markup tests below could not
    // match such a line.
    return nullptr;
  }
  std::string_view head = text::trim_start(line);
  if (head.starts_with("<?php")) return visible_by_name(store, "php");
  if (head.starts_with("<?xml")) return visible_by_name(store, "xml");
  if (text::ascii_istarts_with(head, "<!DOCTYPE html")) return visible_by_name(store, "html");
  return nullptr;
}

GrammarInfo const* grammar_for_language(GrammarStore const& store, std::string_view language, std::string_view code) {
  std::string_view lang = text::trim(language);
  // An empty language word means plain text, and the first line is not consulted. An unknown word
  // such as "foo" does fall through to it.
  if (lang.empty()) return nullptr;
  lang = resolve_alias(lang);
  if (auto const* g = find_by_token(store, lang)) return g;
  return find_by_first_line(store, code);
}

}  // namespace tolv::code_highlighter
