/*
 * Fills scope names from a match's captures and turns an injection's selector text into matchers
 * with priorities. The selector parser keeps one token of look-ahead: each parsing method starts
 * on the current token and leaves the first one it did not use. The matchers hold their own copies
 * of the names, so they stay valid after the parser and the selector text are gone.
 */
#include "code_highlighter/tm_scope_names.hpp"

#include <algorithm>
#include <cctype>

namespace tolv::code_highlighter::tm {

// Looks at the form alone, so "$9" counts even for a match with two captures. A plain "${1}" does
// not count, because braces need one of the two case forms.
bool has_capture_refs(std::string_view s) {
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != '$') continue;
    if (is_digit(s[i + 1])) return true;
    if (s[i + 1] == '{') {
      size_t j = i + 2;
      size_t k = j;
      while (k < s.size() && is_digit(s[k])) ++k;
      if (k > j && s.substr(k).starts_with(":/downcase}")) return true;
      if (k > j && s.substr(k).starts_with(":/upcase}")) return true;
    }
  }
  return false;
}


// Whatever is not a usable reference is copied character by character, the "$" included: with two
// captures, "$5" stays "$5".
std::string replace_captures(std::string_view name, std::string_view line, std::vector<Capture> const& caps) {
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    if (name[i] == '$' && i + 1 < name.size()) {
      size_t j = i + 1;
      bool braced = name[j] == '{';
      if (braced) ++j;
      size_t k = j;
      while (k < name.size() && is_digit(name[k])) ++k;
      int mode = 0;  // 0 as is, 1 downcase, 2 upcase
      size_t after = k;
      bool ok = k > j;
      if (ok && braced) {
        std::string_view rest = name.substr(k);
        if (rest.starts_with(":/downcase}")) {
          mode = 1;
          // 11 is the length of ":/downcase}" with its closing brace, so copying resumes right
          // after the reference; ":/upcase}" has 9.
          after = k + 11;
        } else if (rest.starts_with(":/upcase}")) {
          mode = 2;
          after = k + 9;
        } else {
          ok = false;
        }
      }
      if (ok) {
        size_t n = std::stoul(std::string(name.substr(j, k - j)));
        if (n < caps.size()) {
          std::string text;
          // An unset or empty capture leaves the text empty, and the reference still vanishes from
          // the name.
          if (caps[n].start >= 0 && caps[n].end > caps[n].start)
            text = std::string(line.substr(static_cast<size_t>(caps[n].start), static_cast<size_t>(caps[n].length())));
          size_t dots = 0;
          while (dots < text.size() && text[dots] == '.') ++dots;
          // Dots separate the parts of a scope name, so leading ones would add empty parts: a
          // captured ".Foo" under "${1:/downcase}" gives "foo".
          text.erase(0, dots);
          if (mode == 1)
            for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (mode == 2)
            for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          out += text;
          i = after;
          continue;
        }
      }
    }
    out += name[i++];
  }
  return out;
}


namespace {

// The dot test keeps matches to whole parts: "string" matches "string.quoted" but not "strings".
bool scope_matches(std::string_view scope, std::string_view selector) {
  return scope == selector ||
         (scope.size() > selector.size() && scope.starts_with(selector) && scope[selector.size()] == '.');
}

// The names must match scopes in order, with gaps allowed. For "text.html string" and the scopes
// "text.html.basic", "meta.tag", "string.quoted", the first name takes index 0 and the search for
// the second starts at 1 and ends at 2. Taking the earliest match leaves the most scopes for the
// names after it.
bool path_matches(std::vector<std::string> const& names, ScopeNames const& scopes) {
  if (scopes.size() < names.size()) return false;
  size_t last = 0;
  for (auto const& name : names) {
    bool found = false;
    for (size_t i = last; i < scopes.size(); ++i) {
      if (scope_matches(scopes[i], name)) {
        last = i + 1;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

class SelectorParser {
 public:
  explicit SelectorParser(std::string_view text) : text_(text) { next(); }

  std::vector<std::pair<Matcher, int>> parse() {
    std::vector<std::pair<Matcher, int>> out;
    while (!token_.empty()) {
      int priority = 0;
      if (token_.size() == 2 && token_[1] == ':') {
        priority = token_[0] == 'R' ? 1 : token_[0] == 'L' ? -1 : 0;
        next();
      }
      out.emplace_back(conjunction(), priority);
      if (token_ != ",") break;
      next();
    }
    return out;
  }

 private:
  static bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == ':';
  }
  static bool is_identifier(std::string_view t) {
    return std::any_of(t.begin(), t.end(), [](char c) { return word_char(c); });
  }

  // An empty token means the end of the text. The "L:" and "R:" test must come before the word
  // test, since these letters and the colon are word characters and "L:text" would otherwise be
  // read as one word.
  void next() {
    token_ = {};
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if ((c == 'L' || c == 'R') && pos_ + 1 < text_.size() && text_[pos_ + 1] == ':') {
        token_ = text_.substr(pos_, 2);
        pos_ += 2;
        return;
      }
      if (word_char(c)) {
        // A hyphen inside a word belongs to it, while one at the start of a token is the minus
        // operator: "a-b" is one token, "a -b" is three.
        size_t end = pos_ + 1;
        while (end < text_.size() && (word_char(text_[end]) || text_[end] == '-')) ++end;
        token_ = text_.substr(pos_, end - pos_);
        pos_ = end;
        return;
      }
      if (c == ',' || c == '|' || c == '-' || c == '(' || c == ')') {
        token_ = text_.substr(pos_++, 1);
        return;
      }
      ++pos_;
    }
  }

  Matcher operand() {
    // The minus covers one operand, which may be a whole run of names: "a - b c" excludes the path
    // "b c".
    if (token_ == "-") {
      next();
      Matcher negated = operand();
      return [negated](ScopeNames const& s) { return negated && !negated(s); };
    }
    if (token_ == "(") {
      next();
      Matcher inner = inner_expression();
      if (token_ == ")") next();
      return inner;
    }
    if (!token_.empty() && is_identifier(token_)) {
      std::vector<std::string> names;
      do {
        names.emplace_back(token_);
        next();
      } while (!token_.empty() && is_identifier(token_));
      return [names](ScopeNames const& s) { return path_matches(names, s); };
    }
    // A null matcher tells conjunction() that no further operand starts here.
    return nullptr;
  }

  Matcher conjunction() {
    std::vector<Matcher> all;
    for (Matcher m = operand(); m; m = operand()) all.push_back(std::move(m));
    // With no operands this is true for every scope list.
    return [all](ScopeNames const& s) {
      return std::all_of(all.begin(), all.end(), [&](Matcher const& m) { return m(s); });
    };
  }

  Matcher inner_expression() {
    std::vector<Matcher> any;
    while (true) {
      any.push_back(conjunction());
      if (token_ == "|" || token_ == ",") {
        do next();
        while (token_ == "|" || token_ == ",");
      } else {
        break;
      }
    }
    return [any](ScopeNames const& s) {
      return std::any_of(any.begin(), any.end(), [&](Matcher const& m) { return m(s); });
    };
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string_view token_;
};

}  // namespace

std::vector<std::pair<Matcher, int>> parse_scope_selector(std::string_view text) { return SelectorParser(text).parse(); }

}  // namespace tolv::code_highlighter::tm
