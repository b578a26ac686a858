/*
 * Runs TextMate grammars: it compiles their JSON into numbered rules and splits code, line by
 * line, into ranges with scope chains. A Grammar may be shared by threads; it grows under its lock
 * as includes of other grammars are resolved, while published rules are read without the lock.
 * Compiled regexes and scanners belong to one thread, because each regex remembers its answer for
 * the current line. A LineTokenizer carries the rule stack from line to line, so lines must arrive
 * in order. At each position it searches the top rule's scanner, emits tokens, and pushes or pops
 * rules.
 */
#include "code_highlighter/tm_engine.hpp"

#include <oniguruma.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "code_highlighter/grammar_store.hpp"

namespace tolv::code_highlighter {

using nlohmann::json;

namespace {

// Real rule ids start at 1, so these negative values can travel in the same field of a search
// result and say that the current rule's own end or while pattern matched rather than one of its
// children.
constexpr int end_rule_id = -1;
constexpr int while_rule_id = -2;

// Retry limits keep a catastrophic pattern from stalling a render; a search that hits them counts as no match.
constexpr unsigned long retry_limit_in_match = 1'000'000;
constexpr unsigned long retry_limit_in_search = 10'000'000;

// Both grammar factories call this before they compile anything. The limits apply to the whole
// process, and call_once lets threads race to the first grammar without initializing the library
// twice.
void init_oniguruma() {
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
    onig_set_retry_limit_in_match(retry_limit_in_match);
    onig_set_retry_limit_in_search(retry_limit_in_search);
  });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `$1` or `${1:/downcase}` in a scope name.
bool has_capture_refs(std::string_view s) {
  // The answer is stored beside each name at compile time, so a name without references can be
  // used as a view of the rule's own string, with no copy per match. A "$" in last place has
  // nothing after it and is not a reference.
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != '$') continue;
    if (is_digit(s[i + 1])) return true;
    if (s[i + 1] == '{') {
      // For "${1:/downcase}" j is 2 and k is 3, and the rest starts with ":/downcase}", so it
      // counts. "${1}" has no case change and stays literal text, just as replace_captures treats
      // it.
      size_t j = i + 2;
      size_t k = j;
      while (k < s.size() && is_digit(s[k])) ++k;
      if (k > j && s.substr(k).starts_with(":/downcase}")) return true;
      if (k > j && s.substr(k).starts_with(":/upcase}")) return true;
    }
  }
  return false;
}

bool has_back_refs(std::string_view s) {
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == '\\' && is_digit(s[i + 1])) return true;
  return false;
}

// Byte offsets into the searched text, end exclusive. Oniguruma reports -1 for both when a group
// took no part in the match, so length() is 0 and handle_captures passes over it.
struct Capture {
  int start;
  int end;
  int length() const { return end - start; }
};

// A pattern together with the id a scanner reports when it matches: the rule's own id for match
// and begin, or one of the negative ids for end and while.
struct RegexSource {
  std::string source;
  bool has_anchor = false;
  bool has_back_refs = false;
  int rule_id = 0;
};

// Walks the pattern in escape pairs, so in `\\A` (an escaped backslash, then the letter A) the A
// is not taken for an anchor. The anchor flag matters later: search never keeps the answer of an
// anchored regex.
RegexSource make_source(std::string_view raw, int rule_id) {
  RegexSource out;
  out.rule_id = rule_id;
  std::string s;
  s.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      char n = raw[i + 1];
      if (n == 'z') {
        // \z in TextMate means the end of the line text, before the appended newline.
        s += "$(?!\\n)(?<!\\n)";
      } else {
        if (n == 'A' || n == 'G') out.has_anchor = true;
        s += raw[i];
        s += n;
      }
      ++i;
    } else {
      s += raw[i];
    }
  }
  out.source = std::move(s);
  out.has_back_refs = has_back_refs(out.source);
  return out;
}

// Blanks and # are escaped too, since a pattern in extended mode would otherwise ignore captured
// blanks and read # as the start of a comment.
bool is_regex_special(unsigned char c) {
  return std::strchr("-\\{}*+?|^$.,[]()#", c) != nullptr || c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
         c == '\v' || c == '\f';
}

// Replaces \N in an end or while pattern with the escaped text the begin pattern captured.
std::string resolve_back_refs(std::string const& source, std::string_view line, std::vector<Capture> const& caps) {
  // With the source `^\1$` and group 1 holding "E.F", the result is `^E\.F$`, which matches that
  // text literally. A group that is out of range or took no part contributes nothing.
  std::string out;
  out.reserve(source.size() + 16);
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\\' && i + 1 < source.size() && is_digit(source[i + 1])) {
      size_t j = i + 1;
      // All following digits belong to one number: `\12` means group 12, not group 1 followed by a
      // 2.
      size_t n = 0;
      while (j < source.size() && is_digit(source[j])) n = n * 10 + static_cast<size_t>(source[j++] - '0');
      if (n < caps.size() && caps[n].start >= 0 && caps[n].end >= caps[n].start) {
        for (char c : line.substr(static_cast<size_t>(caps[n].start), static_cast<size_t>(caps[n].length()))) {
          if (is_regex_special(static_cast<unsigned char>(c))) out += '\\';
          out += c;
        }
      }
      // The loop's own increment then lands on the first character after the digits.
      i = j - 1;
    } else {
      out += source[i];
    }
  }
  return out;
}

// Fills the captured text into a scope name. With group 1 holding ".Foo", "support.$1.css" becomes
// "support.Foo.css", and "${1:/downcase}" gives "foo". A group that took no part becomes empty
// text, while a number beyond the captures leaves the reference in the name as written.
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
          // 11 is the length of ":/downcase}" and 9 below that of ":/upcase}", so `after` points
          // just behind the closing brace.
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
          if (caps[n].start >= 0 && caps[n].end > caps[n].start)
            text = std::string(line.substr(static_cast<size_t>(caps[n].start), static_cast<size_t>(caps[n].length())));
          size_t dots = 0;
          while (dots < text.size() && text[dots] == '.') ++dots;
          // The name usually supplies its own dot before the reference; dots leading the captured
          // text would create empty name parts.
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

// What one capture group adds: scopes for its text and, when retokenize is not 0, the id of a rule
// whose patterns are run over that text.
struct CaptureRule {
  std::optional<std::string> name;
  std::optional<std::string> content_name;
  bool name_refs = false;
  bool content_refs = false;
  int retokenize = 0;
};

// Match uses one regex and is popped as soon as its text is written. BeginEnd and BeginWhile can
// stay on the stack over many lines. IncludeOnly has no regex of its own: collecting replaces it
// with its children.
enum class Kind { Match, IncludeOnly, BeginEnd, BeginWhile };

// Scope selectors of grammar injections ("R:text.html - (comment.block, meta.embedded)"): a path of names
// matches a scope stack when each name prefixes, at a dot, a scope further in than the previous one.
using ScopeNames = std::vector<std::string_view>;
using Matcher = std::function<bool(ScopeNames const&)>;

// The dot test keeps "string" from matching "stringy" while it still matches "string.quoted".
bool scope_matches(std::string_view scope, std::string_view selector) {
  return scope == selector ||
         (scope.size() > selector.size() && scope.starts_with(selector) && scope[selector.size()] == '.');
}

// For the names text.html and string on the stack text.html.basic, meta.tag, string.quoted, the
// first is found at 0, the search goes on from 1, and the second is found at 2. Taking the
// earliest scope each time leaves the most scopes for the names still to come.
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

// A recursive descent parser with one token of lookahead, loaded by the constructor; an empty
// token_ means the text has ended. The matchers it returns own copies of the names, because the
// tokens are views into text that need not outlive the parser.
class SelectorParser {
 public:
  explicit SelectorParser(std::string_view text) : text_(text) { next(); }

  std::vector<std::pair<Matcher, int>> parse() {
    std::vector<std::pair<Matcher, int>> out;
    while (!token_.empty()) {
      // R: gives 1, L: gives -1 and no prefix 0. compile_injections sorts by this value, and
      // with_injections lets -1 win a tie against a normal match.
      int priority = 0;
      if (token_.size() == 2 && token_[1] == ':') {
        priority = token_[0] == 'R' ? 1 : token_[0] == 'L' ? -1 : 0;
        next();
      }
      out.emplace_back(conjunction(), priority);
      // Commas at this level separate independent matchers, each with its own priority. Another
      // leftover token, such as an unmatched bracket, ends the parse with the matchers read so
      // far.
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

  void next() {
    token_ = {};
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      // This test has to precede the word test: letters and the colon are both word characters, so
      // "L:text.html" would otherwise come out as one name.
      if ((c == 'L' || c == 'R') && pos_ + 1 < text_.size() && text_[pos_ + 1] == ':') {
        token_ = text_.substr(pos_, 2);
        pos_ += 2;
        return;
      }
      if (word_char(c)) {
        // A dash may continue a word but not start one. "x-y" is therefore a single name, while in
        // "x - y" the dash becomes the negation token.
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

  // Returns an empty Matcher when the current token cannot start an operand; conjunction relies on
  // that to know where to stop.
  Matcher operand() {
    if (token_ == "-") {
      next();
      Matcher negated = operand();
      // A negation with no operand after it matches nothing, and the test also avoids calling an
      // empty function.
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
      // Names in a row form one path whose parts must be found in this order, not separate
      // conditions.
      do {
        names.emplace_back(token_);
        next();
      } while (!token_.empty() && is_identifier(token_));
      return [names](ScopeNames const& s) { return path_matches(names, s); };
    }
    return nullptr;
  }

  // Operands side by side must all hold. "text.html - comment" gives a path matcher and a negated
  // one, so it means inside text.html and not inside comment. With no operand at all, the result
  // matches each scope stack it is given.
  Matcher conjunction() {
    std::vector<Matcher> all;
    for (Matcher m = operand(); m; m = operand()) all.push_back(std::move(m));
    return [all](ScopeNames const& s) {
      return std::all_of(all.begin(), all.end(), [&](Matcher const& m) { return m(s); });
    };
  }

  // Inside brackets "|" and "," both mean "or", unlike the comma at the top level, which starts a
  // new matcher. Repeated separators are read as one.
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

// One matcher of a selector. A selector with several comma-separated parts gives several entries
// that share one rule id.
struct Injection {
  Matcher matcher;
  int rule_id;
  int priority;
};

}  // namespace

// Once published, a rule changes only in its mutable members, which are guarded by an atomic and a
// once_flag. Scope nodes hold views of its names and collected lists hold pointers to its
// patterns, so a rule must keep its address and its strings for as long as the grammar lives.
struct Rule {
  Kind kind = Kind::IncludeOnly;
  int id = 0;
  uint64_t uid = 0;  // unique across grammars: the key of the per-thread scanner caches
  std::optional<std::string> name;
  std::optional<std::string> content_name;
  bool name_refs = false;
  bool content_refs = false;
  RegexSource first;  // match or begin
  RegexSource last;   // end or while
  // The index is the group number, with null where the grammar says nothing about that group.
  std::vector<CaptureRule const*> captures;  // match captures or begin captures
  std::vector<CaptureRule const*> end_captures;  // end or while captures
  bool apply_end_pattern_last = false;
  std::vector<int> patterns;
  // Set when some listed pattern was dropped. Together with an empty `patterns` it lets
  // compile_patterns leave out the whole rule.
  bool has_missing_patterns = false;

  // An include of another grammar, resolved (and that grammar loaded) only when a scanner first needs it.
  bool lazy = false;
  std::string lazy_scope;
  std::optional<std::string> lazy_rule;
  // Really a Grammar::Repo, which is not declared at this point; resolve casts it back. It points
  // into repos_, a deque that only grows at its end, so the address holds.
  void const* lazy_repo = nullptr;
  mutable std::atomic<int> lazy_target{0};  // 0: not yet resolved; -1: resolves to nothing

  mutable std::once_flag collected_once;
  mutable std::vector<RegexSource const*> collected;
};

// The constructors compile the root grammar at once; grammars it includes by scope name start as
// proxies and are compiled on first use. Everything that adds rules runs under compile_mutex_,
// while rule() takes no lock. A failed load shows only through ok().
class Grammar {
 public:
  Grammar(GrammarStore const& store, GrammarInfo const& info);
  Grammar(GrammarStore const& store, std::shared_ptr<json const> raw);
  bool ok() const { return root_id_ > 0; }
  // Lock-free: rules are published into fixed chunks and never move.
  Rule const& rule(int id) const {
    // The acquire loads pair with the release stores in new_id and publish, so a reader that sees
    // a pointer also sees the finished object behind it. The id must already be published, because
    // an empty slot would be dereferenced. Id 2050, for example, is slot 2 of chunk 2.
    auto* chunk = chunks_[static_cast<size_t>(id) / chunk_size].load(std::memory_order_acquire);
    return *chunk[static_cast<size_t>(id) % chunk_size].load(std::memory_order_acquire);
  }
  int root_id() const { return root_id_; }
  std::string const& root_scope() const { return root_scope_; }
  std::vector<RegexSource const*> const& collected(Rule const& r) const;
  std::vector<Injection> const& injections() const { return injections_; }

 private:
  // One loaded grammar. It shares ownership of the JSON because descriptors and the keys of ids_
  // point at nodes inside it. `base` is the grammar the user asked for, however deep the include.
  struct Instance {
    std::shared_ptr<json const> raw;
    Instance const* base = nullptr;
  };
  // A repository and the one that encloses it. Lookups walk outward through `parent`, so an inner
  // entry hides an outer one of the same name.
  struct Repo {
    json const* obj;
    Repo const* parent;
    Instance const* inst;
  };
  // A node to compile. `self` marks a grammar's top level, where the name comes from "scopeName"
  // and match or begin are not considered.
  struct Desc {
    Instance const* inst;
    json const* node;
    bool self;
  };

  Repo const* top_repo(Instance const* inst);
  std::optional<Desc> lookup(Repo const* repo, std::string const& key) const;
  Instance const* external(std::string const& scope, Repo const* repo);
  int compile(Desc d, Repo const* repo);
  std::vector<CaptureRule const*> compile_captures(json const* caps, Desc const& owner, Repo const* repo);
  std::pair<std::vector<int>, bool> compile_patterns(json const* patterns, Desc const& owner, Repo const* repo);
  void collect(Rule const& r, std::vector<RegexSource const*>& out, std::unordered_set<int>& seen) const;
  void collect_one(int id, std::vector<RegexSource const*>& out, std::unordered_set<int>& seen) const;
  int resolve(Rule const& proxy) const;
  int new_id();
  void publish(int id, std::unique_ptr<Rule> rule);
  Rule const* built(int id) const;  // under the lock; null while the rule is still being built

  static constexpr size_t chunk_size = 1024;
  static constexpr size_t max_chunks = 4096;

  GrammarStore const& store_;
  // Not recursive: compile and its helpers expect it to be held already and must not call resolve,
  // which locks it.
  mutable std::mutex compile_mutex_;
  // A table of fixed size that points to chunks. Growth fills in a new entry and moves nothing,
  // which is what allows reading without the lock.
  std::array<std::atomic<std::atomic<Rule*>*>, max_chunks> chunks_{};
  std::vector<std::unique_ptr<std::atomic<Rule*>[]>> chunk_storage_;
  std::vector<std::unique_ptr<Rule>> rules_;
  int next_id_ = 1;
  std::vector<std::unique_ptr<CaptureRule>> capture_rules_;
  // Finds the rule already made for a node, so a repository entry included from many places is
  // compiled once per instance.
  std::map<std::pair<Instance const*, json const*>, int> ids_;
  // Deques, here and for repos_, because pointers to their elements are kept and adding at the end
  // does not move the existing ones.
  std::deque<Instance> instances_;
  std::deque<Repo> repos_;
  std::map<Instance const*, Repo const*> top_repos_;
  std::unordered_map<std::string, Instance const*> included_;
  std::vector<Injection> injections_;
  int root_id_ = 0;
  std::string root_scope_;
  void compile_injections(Instance const* root);
};

namespace {

// Runs on for the whole process and is not reset per grammar. Thread caches use it as their key,
// so a rule of a grammar that has since been destroyed cannot be confused with a later one at the
// same address.
std::atomic<uint64_t> next_uid{1};

// Treats an explicit null like a missing key, and a value that is not an object like an empty one,
// so callers need only one null test.
json const* field(json const& obj, char const* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

bool truthy_string(json const* v) { return v && v->is_string() && !v->get_ref<std::string const&>().empty(); }

std::optional<std::string> string_field(json const& obj, char const* key) {
  json const* v = field(obj, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

}  // namespace

Grammar::Grammar(GrammarStore const& store, GrammarInfo const& info) : store_(store) {
  std::lock_guard lock(compile_mutex_);
  auto raw = store.load(info);
  // Leaves root_id_ at 0, which is how ok() reports the failure.
  if (!raw) return;
  Instance& root = instances_.emplace_back();
  root.raw = raw;
  // The root is its own base; external hands this pointer on to every grammar it adds, so "$base"
  // leads back here.
  root.base = &root;
  root_scope_ = info.scope_name;
  root_id_ = compile(Desc{&root, raw.get(), true}, top_repo(&root));
  compile_injections(&root);
}

Grammar::Grammar(GrammarStore const& store, std::shared_ptr<json const> raw) : store_(store) {
  std::lock_guard lock(compile_mutex_);
  if (!raw || !raw->is_object()) return;
  Instance& root = instances_.emplace_back();
  root.raw = raw;
  root.base = &root;
  root_scope_ = raw->value("scopeName", "");
  root_id_ = compile(Desc{&root, raw.get(), true}, top_repo(&root));
  compile_injections(&root);
}

// The root grammar's own injections, tried beside the normal patterns wherever their selector matches.
void Grammar::compile_injections(Instance const* root) {
  json const* inj = field(*root->raw, "injections");
  if (!inj || !inj->is_object()) return;
  for (auto it = inj->begin(); it != inj->end(); ++it) {
    if (!it->is_object()) continue;
    auto matchers = SelectorParser(it.key()).parse();
    int id = compile(Desc{root, &*it, false}, top_repo(root));
    for (auto& [m, priority] : matchers) injections_.push_back(Injection{std::move(m), id, priority});
  }
  // Gives the order -1, 0, 1. Being stable, the sort keeps the iteration order of the object among
  // equal priorities, and with_injections lets the earlier entry win an equal start.
  std::stable_sort(injections_.begin(), injections_.end(),
                   [](Injection const& a, Injection const& b) { return a.priority < b.priority; });
}

// One Repo per grammar instance, created on first request. `obj` is null when the grammar has no
// repository, and lookup steps over that.
Grammar::Repo const* Grammar::top_repo(Instance const* inst) {
  auto it = top_repos_.find(inst);
  if (it != top_repos_.end()) return it->second;
  Repo const* r = &repos_.emplace_back(Repo{field(*inst->raw, "repository"), nullptr, inst});
  top_repos_.emplace(inst, r);
  return r;
}

// "$self" is the grammar the repository belongs to, "$base" the one the whole run started with. In
// a CSS grammar pulled in by an HTML one, "$self" is CSS and "$base" is HTML.
std::optional<Grammar::Desc> Grammar::lookup(Repo const* repo, std::string const& key) const {
  if (key == "$self") return Desc{repo->inst, repo->inst->raw.get(), true};
  if (key == "$base") return Desc{repo->inst->base, repo->inst->base->raw.get(), true};
  for (Repo const* r = repo; r; r = r->parent) {
    if (!r->obj || !r->obj->is_object()) continue;
    auto it = r->obj->find(key);
    if (it != r->obj->end() && it->is_object()) return Desc{r->inst, &*it, false};
  }
  return std::nullopt;
}

// Runs under the compile lock. Each scope becomes one instance per grammar, so two proxies for the
// same scope share their compiled rules. Returns null when the store does not know the scope or
// cannot load it.
Grammar::Instance const* Grammar::external(std::string const& scope, Repo const* repo) {
  auto it = included_.find(scope);
  if (it != included_.end()) return it->second;
  GrammarInfo const* info = store_.by_scope(scope);
  if (!info) return nullptr;
  auto raw = store_.load(*info);
  if (!raw) return nullptr;
  Instance& inst = instances_.emplace_back();
  inst.raw = raw;
  inst.base = repo->inst->base;
  included_.emplace(scope, &inst);
  return &inst;
}

// Only reserves a number. The slot stays null until publish, and built() uses that to recognise a
// rule still under construction. make_unique zeroes the new chunk before its address is released
// to readers.
int Grammar::new_id() {
  int id = next_id_++;
  size_t c = static_cast<size_t>(id) / chunk_size;
  if (c >= max_chunks) std::abort();  // far beyond any real grammar set
  if (!chunks_[c].load(std::memory_order_relaxed)) {
    auto& storage = chunk_storage_.emplace_back(std::make_unique<std::atomic<Rule*>[]>(chunk_size));
    chunks_[c].store(storage.get(), std::memory_order_release);
  }
  return id;
}

// The release store comes last, after the rule is complete and owned by rules_; a reader could
// otherwise follow the pointer into a half-filled rule.
void Grammar::publish(int id, std::unique_ptr<Rule> rule) {
  Rule* r = rule.get();
  rules_.push_back(std::move(rule));
  chunks_[static_cast<size_t>(id) / chunk_size].load(std::memory_order_relaxed)[static_cast<size_t>(id) % chunk_size]
      .store(r, std::memory_order_release);
}

Rule const* Grammar::built(int id) const {
  auto* chunk = chunks_[static_cast<size_t>(id) / chunk_size].load(std::memory_order_relaxed);
  return chunk ? chunk[static_cast<size_t>(id) % chunk_size].load(std::memory_order_relaxed) : nullptr;
}

// Turns one JSON node into a rule and returns its id, compiling the children first. Nodes compiled
// before return their old id.
int Grammar::compile(Desc d, Repo const* repo) {
  auto key = std::make_pair(d.inst, d.node);
  if (auto it = ids_.find(key); it != ids_.end()) return it->second;
  int id = new_id();
  // Registered before the children are compiled: a rule that includes itself, directly or through
  // others, then finds its id above instead of recursing without end.
  ids_.emplace(key, id);
  auto rule = std::make_unique<Rule>();
  rule->id = id;
  rule->uid = next_uid.fetch_add(1, std::memory_order_relaxed);
  json const& n = *d.node;
  if (d.self) {
    // A grammar's own top level: its patterns, named by its scope.
    rule->kind = Kind::IncludeOnly;
    rule->name = string_field(n, "scopeName");
    auto [pats, missing] = compile_patterns(field(n, "patterns"), d, repo);
    rule->patterns = std::move(pats);
    rule->has_missing_patterns = missing;
    publish(id, std::move(rule));
    return id;
  }
  rule->name = string_field(n, "name");
  rule->content_name = string_field(n, "contentName");
  rule->name_refs = rule->name && has_capture_refs(*rule->name);
  rule->content_refs = rule->content_name && has_capture_refs(*rule->content_name);
  json const* match = field(n, "match");
  // A non-empty match takes precedence over begin when a node has both.
  if (truthy_string(match)) {
    rule->kind = Kind::Match;
    // A match rule has no inner region, so there is nothing a content name could apply to.
    rule->content_name.reset();
    rule->first = make_source(match->get_ref<std::string const&>(), id);
    rule->captures = compile_captures(field(n, "captures"), d, repo);
  } else if (!n.contains("begin")) {
    rule->kind = Kind::IncludeOnly;
    Repo const* inner = repo;
    // A node's own repository becomes the innermost link of the chain, visible to its patterns but
    // not to its siblings.
    if (json const* own = field(n, "repository"); own && own->is_object())
      inner = &repos_.emplace_back(Repo{own, repo, repo->inst});
    json const* pats = field(n, "patterns");
    json synthetic;
    if (!pats && truthy_string(field(n, "include"))) {
      synthetic = json::array({json{{"include", n["include"]}}});
      pats = &synthetic;
    }
    auto [ids, missing] = compile_patterns(pats, d, inner);
    rule->patterns = std::move(ids);
    rule->has_missing_patterns = missing;
  } else {
    json const* begin = field(n, "begin");
    std::string begin_src = begin && begin->is_string() ? begin->get<std::string>() : std::string();
    rule->first = make_source(begin_src, id);
    json const* begin_caps = field(n, "beginCaptures");
    // "captures" is the shorthand for both ends: it stands in for whichever of the begin, end or
    // while captures is not given.
    if (!begin_caps) begin_caps = field(n, "captures");
    json const* whl = field(n, "while");
    // A non-empty while wins over end, which is then not read.
    if (truthy_string(whl)) {
      rule->kind = Kind::BeginWhile;
      rule->captures = compile_captures(begin_caps, d, repo);
      rule->last = make_source(whl->get_ref<std::string const&>(), while_rule_id);
      json const* while_caps = field(n, "whileCaptures");
      if (!while_caps) while_caps = field(n, "captures");
      rule->end_captures = compile_captures(while_caps, d, repo);
    } else {
      rule->kind = Kind::BeginEnd;
      rule->captures = compile_captures(begin_caps, d, repo);
      json const* end = field(n, "end");
      // A missing or empty end becomes the same bytes scanner_for calls never_matches, so the rule
      // stays open unless the text contains them.
      std::string end_src = truthy_string(end) ? end->get<std::string>() : std::string("\xEF\xBF\xBF");
      rule->last = make_source(end_src, end_rule_id);
      json const* end_caps = field(n, "endCaptures");
      if (!end_caps) end_caps = field(n, "captures");
      rule->end_captures = compile_captures(end_caps, d, repo);
      json const* last = field(n, "applyEndPatternLast");
      rule->apply_end_pattern_last = last && ((last->is_boolean() && last->get<bool>()) ||
                                              (last->is_number() && last->get<double>() != 0));
    }
    auto [ids, missing] = compile_patterns(field(n, "patterns"), d, repo);
    rule->patterns = std::move(ids);
    rule->has_missing_patterns = missing;
  }
  // By now all children have ids, and those that are not ancestors of this rule are published.
  publish(id, std::move(rule));
  return id;
}

// Builds a vector indexed by group number. Keys "1" and "3" give four slots, with 0 and 2 left
// null. Keys that do not start with digits, and values that are not objects, are ignored.
std::vector<CaptureRule const*> Grammar::compile_captures(json const* caps, Desc const& owner, Repo const* repo) {
  std::vector<CaptureRule const*> out;
  if (!caps || !caps->is_object()) return out;
  // Reads the leading digits only: "2x" gives 2, and "x" gives -1, which the loop below skips.
  auto index_of = [](std::string const& key) -> long {
    size_t i = 0;
    while (i < key.size() && (key[i] == ' ' || key[i] == '\t')) ++i;
    size_t j = i;
    while (j < key.size() && is_digit(key[j])) ++j;
    if (j == i) return -1;
    return std::stol(key.substr(i, j - i));
  };
  long max = 0;
  for (auto it = caps->begin(); it != caps->end(); ++it) max = std::max(max, index_of(it.key()));
  out.assign(static_cast<size_t>(max) + 1, nullptr);
  for (auto it = caps->begin(); it != caps->end(); ++it) {
    long i = index_of(it.key());
    if (i < 0 || !it->is_object()) continue;
    auto cr = std::make_unique<CaptureRule>();
    cr->name = string_field(*it, "name");
    cr->content_name = string_field(*it, "contentName");
    cr->name_refs = cr->name && has_capture_refs(*cr->name);
    cr->content_refs = cr->content_name && has_capture_refs(*cr->content_name);
    // The capture node is compiled as a rule of its own, so its patterns can run over the captured
    // text without touching the enclosing rule.
    if (field(*it, "patterns")) cr->retokenize = compile(Desc{owner.inst, &*it, false}, repo);
    out[static_cast<size_t>(i)] = cr.get();
    capture_rules_.push_back(std::move(cr));
  }
  return out;
}

// Returns the ids that could be found, in the listed order, which later decides ties between
// matches, and tells whether any entry was dropped.
std::pair<std::vector<int>, bool> Grammar::compile_patterns(json const* patterns, Desc const& owner, Repo const* repo) {
  std::vector<int> out;
  size_t given = 0;
  if (patterns && patterns->is_array()) {
    given = patterns->size();
    for (auto const& p : *patterns) {
      int id = -1;
      json const* inc = field(p, "include");
      if (truthy_string(inc)) {
        std::string const& include = inc->get_ref<std::string const&>();
        if (include == "$base" || include == "$self") {
          if (auto desc = lookup(repo, include)) id = compile(*desc, repo);
        } else if (include[0] == '#') {
          if (auto desc = lookup(repo, include.substr(1))) id = compile(*desc, repo);
        } else {
          // "source.css#colors" splits into the scope "source.css" and the rule "colors". Without
          // a "#", substr gets npos and returns the whole string. If the store does not know the
          // scope, id stays -1 and the entry counts as missing.
          size_t hash = include.find('#');
          std::string scope = include.substr(0, hash);
          if (store_.by_scope(scope)) {
            // A shipped grammar: loaded when first needed, not now (Markdown alone names dozens).
            auto key = std::make_pair(owner.inst, &p);
            // The key is the include node itself, so compiling the same list again gives the same
            // proxy.
            if (auto it = ids_.find(key); it != ids_.end()) {
              id = it->second;
            } else {
              id = new_id();
              ids_.emplace(key, id);
              auto proxy = std::make_unique<Rule>();
              proxy->id = id;
              proxy->uid = next_uid.fetch_add(1, std::memory_order_relaxed);
              proxy->lazy = true;
              proxy->lazy_scope = scope;
              if (hash != std::string::npos) proxy->lazy_rule = include.substr(hash + 1);
              // Kept so that external can find the base grammar when the proxy is finally
              // resolved.
              proxy->lazy_repo = repo;
              publish(id, std::move(proxy));
            }
          }
        }
      } else if (p.is_object()) {
        id = compile(Desc{owner.inst, &p, false}, repo);
      }
      if (id == -1) continue;
      // Null means the rule is an ancestor still being compiled. Nothing can be said about its
      // patterns yet, so the reference is kept.
      Rule const* r = built(id);
      // A rule whose every pattern points at a grammar that is not shipped is left out altogether.
      if (r && r->kind != Kind::Match && r->has_missing_patterns && r->patterns.empty()) continue;
      out.push_back(id);
    }
  }
  bool missing = given != out.size();
  return {std::move(out), missing};
}

// Turns a proxy into the id of the rule it stands for, compiling the other grammar if needed. The
// first load answers without a lock once the work is done.
int Grammar::resolve(Rule const& proxy) const {
  int target = proxy.lazy_target.load(std::memory_order_acquire);
  if (target != 0) return target;
  // Compiling adds rules and instances; the lock serialises that, readers only see published rules.
  auto* self = const_cast<Grammar*>(this);
  std::lock_guard lock(compile_mutex_);
  // Checked again, because another thread may have resolved the same proxy while this one waited
  // for the lock.
  target = proxy.lazy_target.load(std::memory_order_relaxed);
  if (target != 0) return target;
  // A failure is stored as well, so a grammar that cannot be loaded, or a rule name it lacks, is
  // looked for once per proxy.
  target = -1;
  auto const* repo = static_cast<Repo const*>(proxy.lazy_repo);
  if (Instance const* ext = self->external(proxy.lazy_scope, repo)) {
    Repo const* ext_repo = self->top_repo(ext);
    if (proxy.lazy_rule) {
      if (auto desc = lookup(ext_repo, *proxy.lazy_rule)) target = self->compile(*desc, ext_repo);
    } else {
      target = self->compile(Desc{ext, ext->raw.get(), true}, ext_repo);
    }
  }
  // Stored after compiling has finished, with release order, so a thread that reads the id on the
  // fast path also finds the rule published.
  proxy.lazy_target.store(target, std::memory_order_release);
  return target;
}

// Adds the opening pattern of a rule that has one and descends into the others, so nested includes
// end up as one flat list in grammar order.
void Grammar::collect_one(int id, std::vector<RegexSource const*>& out, std::unordered_set<int>& seen) const {
  Rule const& child = rule(id);
  switch (child.kind) {
    case Kind::Match:
    case Kind::BeginEnd:
    case Kind::BeginWhile:
      out.push_back(&child.first);
      break;
    case Kind::IncludeOnly:
      // Includes may form cycles, and each include rule is therefore opened once per list. Rules
      // with a regex are not tracked and may be listed twice, where the earlier one wins the tie.
      if (!seen.insert(id).second) break;
      if (child.lazy) {
        if (int target = resolve(child); target > 0) collect_one(target, out, seen);
      } else {
        collect(child, out, seen);
      }
      break;
  }
}

void Grammar::collect(Rule const& r, std::vector<RegexSource const*>& out, std::unordered_set<int>& seen) const {
  for (int id : r.patterns) collect_one(id, out, seen);
}

std::vector<RegexSource const*> const& Grammar::collected(Rule const& r) const {
  // Built once per rule, on first use rather than at compile time, because this is the step that
  // resolves proxies and loads other grammars. Later callers on any thread get the same finished
  // list.
  std::call_once(r.collected_once, [&] {
    std::vector<RegexSource const*> out;
    if (r.kind == Kind::Match) {
      out.push_back(&r.first);
    } else {
      // Starts with the rule's own id, so a rule that includes itself does not add its children a
      // second time.
      std::unordered_set<int> seen{r.id};
      collect(r, out, seen);
    }
    r.collected = std::move(out);
  });
  return r.collected;
}

namespace {

// Holds each grammar for the life of the process, including those that failed to load, so a
// failure is not retried.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<Grammar>> grammars;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

// The returned pointer stays valid until the process ends, because entries are never removed. The
// lock is held while a new grammar compiles, so a second thread asking for the same scope waits
// instead of compiling it again.
Grammar const* grammar_for(GrammarInfo const& info) {
  init_oniguruma();
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.grammars.find(info.scope_name);
  if (it == reg.grammars.end())
    it = reg.grammars.emplace(info.scope_name, std::make_unique<Grammar>(GrammarStore::instance(), info)).first;
  return it->second->ok() ? it->second.get() : nullptr;
}

// The parser runs without exceptions and yields a value that is not an object when the text is
// malformed. The grammar stays outside the registry; the caller owns it and must keep it longer
// than its tokenizers, which hold only a reference.
std::shared_ptr<Grammar const> grammar_from_json(std::string_view json_text) {
  init_oniguruma();
  auto j = json::parse(json_text, nullptr, false);
  if (!j.is_object()) return nullptr;
  auto g = std::make_shared<Grammar>(GrammarStore::instance(), std::make_shared<json const>(std::move(j)));
  if (!g->ok()) return nullptr;
  return g;
}

// ---------------------------------------------------------------------------------------------------------------
// Scanners: one list of regexes per rule and thread.

namespace {

// The bytes a match can start at, read from the pattern: a superset, so a line position whose byte is not in it
// needs no search. Bit 256 stands for the end of the text. Each piece of a pattern gives the bytes its non-empty
// matches start with (`consuming`) and the bytes at which it can match empty (`empty`, none when it cannot).
using ByteSet = std::bitset<257>;

// Each parsing method advances i_ over its part and returns a Piece: alternation calls sequence,
// which calls quantified, then atom, and groups start again at alternation. The rule to keep is
// that the result may hold too many bytes but not too few, since search skips positions whose byte
// is missing.
class FirstBytes {
 public:
  explicit FirstBytes(std::string_view pattern) : p_(pattern) {}

  // Null when the pattern can start anywhere or uses something this reading does not follow.
  std::optional<ByteSet> read() {
    Piece whole = alternation();
    if (failed_ || i_ != p_.size()) return std::nullopt;
    ByteSet out = whole.consuming | whole.empty;
    // UTF-8 continuation bytes cannot begin a character, and the consuming sets leave them out.
    // One of them can therefore only come from a piece that may match empty anywhere, and such a
    // set would skip next to nothing.
    for (int b = 0x80; b < 0xC0; ++b)
      if (out[static_cast<size_t>(b)]) return std::nullopt;  // only when it holds (nearly) everything
    return out;
  }

 private:
  struct Piece {
    ByteSet consuming;
    ByteSet empty;
  };

  static ByteSet all() { return ByteSet().set(); }
  static ByteSet any_char() {
    ByteSet s;
    for (int b = 0; b < 0x80; ++b) s.set(static_cast<size_t>(b));
    for (int b = 0xC0; b < 0x100; ++b) s.set(static_cast<size_t>(b));
    return s;
  }
  static Piece zero_width() { return Piece{ByteSet(), all()}; }

  bool at(char c) const { return i_ < p_.size() && p_[i_] == c; }
  bool starts(std::string_view s) const { return p_.substr(i_).starts_with(s); }

  // Jumps to the end so that the loops of all callers stop; read() then sees the flag and discards
  // the result.
  Piece fail() {
    failed_ = true;
    i_ = p_.size();
    return zero_width();
  }

  Piece alternation() {
    Piece out = sequence();
    while (!failed_ && at('|')) {
      ++i_;
      Piece next = sequence();
      out.consuming |= next.consuming;
      out.empty |= next.empty;
    }
    return out;
  }

  // For `a?b` the first piece gives {a} and may be empty anywhere, so b still counts: the result
  // is {a, b}. For `(?=x)\w` the lookahead can be empty only at x, which narrows the \w after it
  // to {x}.
  Piece sequence() {
    Piece acc{ByteSet(), all()};
    bool const outer_want = want_;
    while (!failed_ && i_ < p_.size() && !at('|') && !at(')')) {
      // Once the part so far cannot be empty, later pieces cannot add a first byte. They are still
      // parsed to find where they end, but without the costly probes.
      want_ = outer_want && acc.empty.any();
      Piece next = quantified();
      acc.consuming |= acc.empty & next.consuming;
      acc.empty &= next.empty;
    }
    want_ = outer_want;
    return acc;
  }

  // The loop also reads the suffix of a lazy or possessive quantifier as one more quantifier. In
  // `a+?` the "?" lets the piece be empty, which only widens the set.
  Piece quantified() {
    Piece a = atom();
    while (!failed_) {
      if (at('*') || at('?')) {
        a.empty = all();
        ++i_;
      } else if (at('+')) {
        ++i_;
      } else if (at('{')) {
        // {n}, {n,}, {,m}, {n,m}; Oniguruma reads {n,m} with m < n as {m,n}.
        size_t j = i_ + 1;
        // Reads digits at j and returns whether there were any and whether they were all zeros.
        // The value itself does not matter, only whether zero repetitions are possible.
        auto zero_number = [&] {
          size_t k = j;
          bool zero = true;
          for (; j < p_.size() && std::isdigit(static_cast<unsigned char>(p_[j])); ++j) zero = zero && p_[j] == '0';
          return std::make_pair(j > k, zero);
        };
        auto [has_low, low_zero] = zero_number();
        bool min_zero = !has_low || low_zero;
        if (j < p_.size() && p_[j] == ',') {
          ++j;
          auto [has_high, high_zero] = zero_number();
          if (has_high && high_zero) min_zero = true;
        }
        // i_ has not moved yet, so atom meets the brace next and gives up on the pattern.
        if (j >= p_.size() || p_[j] != '}') break;  // a literal brace
        if (min_zero) a.empty = all();
        i_ = j + 1;
      } else {
        break;
      }
    }
    return a;
  }

  Piece group_body() {
    Piece inner = alternation();
    if (!at(')')) return fail();
    ++i_;
    return inner;
  }

  Piece atom() {
    char c = p_[i_];
    if (c == '(') return group();
    if (c == '[') return char_class();
    if (c == '\\') return escape();
    if (c == '.') {
      ++i_;
      return Piece{any_char(), ByteSet()};
    }
    if (c == '^' || c == '$') {
      ++i_;
      return zero_width();
    }
    // A quantifier with nothing before it, a literal brace, and characters that extended patterns
    // treat as comment or padding are not followed.
    if (c == '*' || c == '+' || c == '?' || c == '{' || c == '#' || c == ' ') return fail();
    auto u = static_cast<unsigned char>(c);
    // Takes the whole UTF-8 character by its lead byte, so a quantifier after it applies to the
    // character and not to its last byte.
    size_t len = u < 0x80 ? 1 : u < 0xE0 ? 2 : u < 0xF0 ? 3 : 4;
    std::string_view text = p_.substr(i_, len);
    i_ += len;
    if (!want_) return Piece{};
    // A plain ASCII letter needs no regex: its set is the byte itself.
    if (u < 0x80 && !icase_) {
      ByteSet s;
      s.set(u);
      return Piece{s, ByteSet()};
    }
    return probe(text);
  }

  Piece group() {
    ++i_;
    bool const saved_icase = icase_;
    bool const saved_want = want_;
    Piece out;
    if (!at('?')) {
      out = group_body();
    } else if (starts("?:") || starts("?>")) {
      i_ += 2;
      out = group_body();
    } else if (starts("?=")) {
      i_ += 2;
      Piece inner = group_body();
      // A lookahead consumes nothing, so the bytes its body can start with become the positions
      // where the group matches empty. `(?=ab)` can succeed only where the next byte is a.
      out = Piece{ByteSet(), inner.consuming | inner.empty};
    } else if (starts("?!") || starts("?<=") || starts("?<!")) {
      i_ += starts("?!") ? 2 : 3;
      // The body is read only to find its closing bracket. What a negative lookahead or a
      // lookbehind demands is not expressed as a first byte, so the group counts as possible
      // everywhere.
      want_ = false;
      group_body();
      out = zero_width();
    } else if (starts("?<") || starts("?'")) {
      // The lookbehind forms were tested earlier, so "?<" here can only open a named group, which
      // behaves like a plain one after its name.
      char close = p_[i_ + 1] == '<' ? '>' : '\'';
      size_t j = p_.find(close, i_ + 2);
      if (j == std::string_view::npos) return fail();
      i_ = j + 1;
      out = group_body();
    } else {
      // Option letters: (?i) for the rest of the group, (?i-m:...) for its own body.
      ++i_;
      bool on = true;
      bool icase = icase_;
      size_t letters = 0;
      while (i_ < p_.size() && (at('i') || at('m') || at('-'))) {
        if (at('-')) on = false;
        if (at('i')) icase = on;
        ++letters;
        ++i_;
      }
      // Other option letters, such as x, change how the pattern is read and are not followed.
      if (letters == 0) return fail();
      if (at(')')) {
        ++i_;
        // Returns without the restore at the end, so the flag also covers the alternatives that
        // follow, until the enclosing group puts the old value back.
        icase_ = icase;
        return zero_width();  // keeps the flags: the enclosing group restores them
      }
      if (!at(':')) return fail();
      ++i_;
      icase_ = icase;
      out = group_body();
    }
    icase_ = saved_icase;
    want_ = saved_want;
    return out;
  }

  // Only the extent of the class is worked out here; the bracket text goes to Oniguruma as a
  // whole, which settles ranges, negation and intersections.
  Piece char_class() {
    size_t start = i_;
    if (!skip_class()) return fail();
    if (!want_) return Piece{};
    return probe(p_.substr(start, i_ - start));
  }

  // Past a bracketed class, nested classes and [:name:] included; `]` right after `[` or `[^` is literal.
  bool skip_class() {
    ++i_;
    if (at('^')) ++i_;
    if (at(']')) ++i_;
    while (i_ < p_.size()) {
      if (at('\\')) {
        // An escaped bracket must neither open nor close a class. A lone backslash at the end
        // moves i_ past the pattern, which ends the loop and reports failure.
        i_ += 2;
      } else if (starts("[:")) {
        size_t j = p_.find(":]", i_ + 2);
        if (j == std::string_view::npos) return false;
        i_ = j + 2;
      } else if (at('[')) {
        if (!skip_class()) return false;
      } else if (at(']')) {
        ++i_;
        return true;
      } else {
        ++i_;
      }
    }
    return false;
  }

  Piece escape() {
    if (i_ + 1 >= p_.size()) return fail();
    char n = p_[i_ + 1];
    // Anchors and word boundaries consume nothing; where they hold is not worked out, so they
    // count as possible everywhere.
    if (std::strchr("bBAGzZ", n)) {
      i_ += 2;
      return zero_width();
    }
    // These accept fewer or longer things than a single arbitrary character, but what they match
    // starts with a byte of any_char, and a superset is enough.
    if (std::strchr("RXNO", n)) {
      i_ += 2;
      return Piece{any_char(), ByteSet()};
    }
    size_t start = i_;
    size_t len = 2;
    if (n == 'p' || n == 'P' || (n == 'x' && i_ + 2 < p_.size() && p_[i_ + 2] == '{')) {
      size_t close = p_.find('}', i_);
      if (close == std::string_view::npos) return fail();
      len = close + 1 - i_;
    } else if (n == 'x') {
      while (len < 4 && i_ + len < p_.size() && std::isxdigit(static_cast<unsigned char>(p_[i_ + len]))) ++len;
    } else if (n == 'u') {
      len = 6;
    } else if (n == '0') {
      while (len < 4 && i_ + len < p_.size() && p_[i_ + len] >= '0' && p_[i_ + len] <= '7') ++len;
    } else if (std::isdigit(static_cast<unsigned char>(n)) || std::strchr("kgKcCMQE", n) ||
               static_cast<unsigned char>(n) >= 0x80) {
      return fail();  // back-references, calls, \K and control forms
    }
    if (i_ + len > p_.size()) return fail();
    i_ += len;
    if (!want_) return Piece{};
    return probe(p_.substr(start, len));
  }

  // One character's pattern, tried by Oniguruma itself against every ASCII byte; any non-ASCII start is allowed.
  Piece probe(std::string_view atom) {
    if (icase_) {
      // Case folding can turn one character into several ASCII ones (and back): keep to plain ASCII here.
      for (char ch : atom)
        if (static_cast<unsigned char>(ch) >= 0x80) return fail();
      if (atom.size() > 1 && atom[0] == '\\' && std::strchr("xupP0", atom[1])) return fail();
      if (atom.find("\\x") != std::string_view::npos || atom.find("\\u") != std::string_view::npos ||
          atom.find("\\p") != std::string_view::npos || atom.find("\\P") != std::string_view::npos ||
          atom.find("\\0") != std::string_view::npos)
        return fail();
    }
    OnigRegex reg = nullptr;
    OnigErrorInfo err;
    auto const* a = reinterpret_cast<OnigUChar const*>(atom.data());
    OnigOptionType opt = icase_ ? ONIG_OPTION_IGNORECASE : ONIG_OPTION_NONE;
    // A piece that does not compile on its own makes read() return null, and the full pattern is
    // then simply searched everywhere.
    if (onig_new(&reg, a, a + atom.size(), opt, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &err) != ONIG_NORMAL)
      return fail();
    ByteSet s;
    // A result of 1 means the pattern consumed exactly this one byte.
    for (int b = 0; b < 0x80; ++b) {
      OnigUChar ch = static_cast<OnigUChar>(b);
      if (onig_match(reg, &ch, &ch + 1, &ch, nullptr, ONIG_OPTION_NONE) == 1) s.set(static_cast<size_t>(b));
    }
    onig_free(reg);
    // Lead bytes of longer characters are not tested but all let through, which keeps the set a
    // superset.
    for (int b = 0xC0; b < 0x100; ++b) s.set(static_cast<size_t>(b));
    return Piece{s, ByteSet()};
  }

  std::string_view p_;
  size_t i_ = 0;
  bool failed_ = false;
  bool icase_ = false;
  // False while the piece being read cannot affect the result; it saves compiling a probe for it.
  bool want_ = true;
};

// One compiled pattern and what it is known to do on the current line: its leftmost match at or after `from`
// starts at `start` (captures in `region`), or, when `start` is -1, nothing matches from `from` up to `until` (to
// the end when `until` is past it). A later search on the same line skips the regexes whose answer still holds.
struct Regex {
  OnigRegex reg = nullptr;
  OnigRegion* region = nullptr;
  bool anchored = false;  // \A or \G: the answer depends on where the search starts, so it is never kept
  std::optional<ByteSet> first;  // the bytes a match can start at, when they are known
  // The text the answer below belongs to, as built in search. Line serials start at 1, so the
  // initial 0 equals no real key.
  uint64_t line = 0;
  int from = 0;
  int start = -1;
  int until = 0;
  Regex() = default;
  Regex(Regex const&) = delete;
  Regex& operator=(Regex const&) = delete;
  // The handles belong to this object alone, which is why copying is disabled. The 1 tells
  // Oniguruma to free the region itself as well as its arrays.
  ~Regex() {
    if (region) onig_region_free(region, 1);
    if (reg) onig_free(reg);
  }
};

// The regexes are shared by the scanners of one thread (the same pattern appears in many rules' lists, and so do
// the answers); a pattern made from a begin match's captures belongs to its one scanner.
struct Scanner {
  // Borrowed pointers, parallel to rule_ids. The order is the priority when two regexes match at
  // the same place.
  std::vector<Regex*> regexes;
  std::vector<int> rule_ids;
  std::vector<std::unique_ptr<Regex>> owned;
};

std::unique_ptr<Regex> compile_regex(std::string const& source, bool anchored) {
  OnigRegex reg = nullptr;
  OnigErrorInfo err;
  auto const* p = reinterpret_cast<OnigUChar const*>(source.data());
  // Oniguruma would otherwise stop numbering plain groups as soon as a pattern has a named one,
  // and the grammar's capture numbers would no longer fit.
  int r = onig_new(&reg, p, p + source.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT,
                   &err);
  if (r != ONIG_NORMAL) {
    // A pattern Oniguruma rejects never matches rather than breaking the whole grammar.
    static char const never[] = "(?!)";
    auto const* q = reinterpret_cast<OnigUChar const*>(never);
    r = onig_new(&reg, q, q + sizeof never - 1, ONIG_OPTION_NONE, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &err);
    if (r != ONIG_NORMAL) return nullptr;
  }
  auto out = std::make_unique<Regex>();
  out->reg = reg;
  out->region = onig_region_new();
  out->anchored = anchored;
  // Read from the original source even if the never-matching pattern replaced it, which does no
  // harm: a regex without matches agrees with any set.
  out->first = FirstBytes(source).read();
  if (!out->region) return nullptr;
  return out;
}

// One per thread, so no locks are needed and a regex can keep its region and its last answer in
// place. Shared regexes and fixed scanners stay for the life of the thread; only `resolved` is
// ever emptied.
struct ThreadScanners {
  // Declared first so that it is destroyed after the scanners that borrow from it.
  std::unordered_map<std::string, std::unique_ptr<Regex>> regexes;
  std::unordered_map<uint64_t, std::unique_ptr<Scanner>> fixed;
  std::unordered_map<std::string, std::unique_ptr<Scanner>> resolved;
  uint64_t generation = 1;  // changes whenever scanners are dropped
  uint64_t line_serial = 0;  // tells the lines apart in the regexes' remembered answers

  // The source alone is a sufficient key, since whether a pattern is anchored follows from its
  // text.
  Regex* shared_regex(std::string const& source, bool anchored) {
    auto it = regexes.find(source);
    if (it != regexes.end()) return it->second.get();
    auto r = compile_regex(source, anchored);
    if (!r) return nullptr;
    return regexes.emplace(source, std::move(r)).first->second.get();
  }
};

ThreadScanners& thread_scanners() {
  thread_local ThreadScanners scanners;
  return scanners;
}

// Items are (pattern, rule id, owned by this scanner, has \A or \G).
struct ScanItem {
  std::string const* source;
  int rule_id;
  bool own;
  bool anchored;
};

std::unique_ptr<Scanner> build_scanner(std::vector<ScanItem> const& items) {
  auto sc = std::make_unique<Scanner>();
  auto& ts = thread_scanners();
  for (auto const& item : items) {
    Regex* reg = nullptr;
    if (item.own) {
      auto owned = compile_regex(*item.source, item.anchored);
      reg = owned.get();
      if (reg) sc->owned.push_back(std::move(owned));
    } else {
      reg = ts.shared_regex(*item.source, item.anchored);
    }
    // Skipping the item in both vectors keeps regexes and rule ids at matching positions.
    if (!reg) continue;
    sc->regexes.push_back(reg);
    sc->rule_ids.push_back(item.rule_id);
  }
  return sc;
}

// Bounds the cache of end patterns made from captured text, whose variety depends on the input and
// not on the grammar.
constexpr size_t max_resolved_scanners = 256;

// How far to step from one character to the next. A stray continuation byte counts as one, so a
// step always moves forward.
int utf8_length(OnigUChar lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// The tokenizer.

namespace {

// An open rule. Changes to scopes or the end pattern make a new node with the same parent; only
// the line positions and the remembered scanners are altered in place.
struct StackNode {
  StackNode* parent;
  int rule_id;
  // Where on the current line the rule was entered, or -1 if it was opened on an earlier one. The
  // checks against endless loops compare it.
  int enter_pos;
  // The \G position in force before this rule was pushed; popping the rule restores it.
  int anchor_pos;
  // True when the begin match took the line's newline too. check_while then lets \G match at the
  // start of the next line.
  bool begin_captured_eol;
  std::string const* end_rule;  // end or while with back-references resolved
  // The begin and end texts get name_scopes, the text between them content_scopes, which adds the
  // content name.
  ScopeNode const* name_scopes;
  ScopeNode const* content_scopes;
  // The scanners last used for this node, valid while the thread's cache generation is unchanged.
  Scanner* scanner = nullptr;
  Scanner* while_scanner = nullptr;
  uint64_t scanner_generation = 0;
};

struct MatchResult {
  int rule_id;
  std::vector<Capture> caps;
};

}  // namespace

struct LineTokenizer::State {
  Grammar const& g;
  // Deques keep their elements in place as they grow, which the raw pointers between nodes,
  // scopes, strings and tokens depend on.
  std::deque<StackNode> nodes;
  std::deque<ScopeNode> scopes;
  std::deque<std::string> strings;
  StackNode* stack = nullptr;
  std::vector<Token> tokens;
  // Everything before this offset already has a token, so tokens follow one another without gaps
  // or overlap.
  size_t last_end = 0;
  std::string line;
  uint64_t line_serial = 0;

  explicit State(Grammar const& grammar) : g(grammar) {}

  // Keeps memory bounded on long blocks: everything not reachable from the current stack can go.
  void compact() {
    // Copies the live stack into fresh containers and drops the old ones. It may only run between
    // lines, because the tokens of the current line point into `scopes`.
    if (nodes.size() < 4096 && scopes.size() < 16384) return;
    std::deque<StackNode> new_nodes;
    std::deque<ScopeNode> new_scopes;
    std::deque<std::string> new_strings;
    // Remembers what was copied, so that nodes sharing a scope chain still share it afterwards;
    // with_content compares these chains by address.
    std::unordered_map<ScopeNode const*, ScopeNode const*> moved;
    std::function<ScopeNode const*(ScopeNode const*)> copy_scope = [&](ScopeNode const* s) -> ScopeNode const* {
      if (!s) return nullptr;
      if (auto it = moved.find(s); it != moved.end()) return it->second;
      ScopeNode const* parent = copy_scope(s->parent);
      // The text is copied as well, since the view may point into `strings`, which is about to be
      // replaced.
      std::string& text = new_strings.emplace_back(s->scope);
      ScopeNode const* out = &new_scopes.emplace_back(ScopeNode{parent, text});
      moved.emplace(s, out);
      return out;
    };
    std::vector<StackNode*> chain;
    for (StackNode* n = stack; n; n = n->parent) chain.push_back(n);
    StackNode* parent = nullptr;
    // The chain was gathered from the top down; copying from the root up means each parent already
    // exists in its new place.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      StackNode copy = **it;
      copy.parent = parent;
      copy.name_scopes = copy_scope(copy.name_scopes);
      copy.content_scopes = copy_scope(copy.content_scopes);
      if (copy.end_rule) copy.end_rule = &new_strings.emplace_back(*copy.end_rule);
      parent = &new_nodes.emplace_back(copy);
    }
    nodes.swap(new_nodes);
    scopes.swap(new_scopes);
    strings.swap(new_strings);
    stack = parent;
  }

  // Only allocates a node on top of `parent`; the caller decides whether it becomes the current
  // stack.
  StackNode* push(StackNode* parent, int rule_id, int enter, int anchor, bool eol, std::string const* end_rule,
                  ScopeNode const* name, ScopeNode const* content) {
    return &nodes.emplace_back(StackNode{parent, rule_id, enter, anchor, eol, end_rule, name, content, {}, {}, 0});
  }

  // Replaces a node rather than stacking on it: the copy has the same parent, so the depth is
  // unchanged. An unchanged node is returned as it is and keeps its remembered scanners.
  StackNode* with_content(StackNode* n, ScopeNode const* content) {
    if (n->content_scopes == content) return n;
    return push(n->parent, n->rule_id, n->enter_pos, n->anchor_pos, n->begin_captured_eol, n->end_rule,
                n->name_scopes, content);
  }

  StackNode* with_end_rule(StackNode* n, std::string resolved) {
    if (n->end_rule && *n->end_rule == resolved) return n;
    std::string const* s = &strings.emplace_back(std::move(resolved));
    return push(n->parent, n->rule_id, n->enter_pos, n->anchor_pos, n->begin_captured_eol, s, n->name_scopes,
                n->content_scopes);
  }

  // Looks for b's rule among the nodes entered at the same position. Finding it means that rules
  // have been pushed in a circle without consuming text; a node entered elsewhere ends the walk.
  static bool has_same_rule_as(StackNode const* a, StackNode const* b) {
    for (StackNode const* t = a; t && t->enter_pos == b->enter_pos; t = t->parent)
      if (t->rule_id == b->rule_id) return true;
    return false;
  }

  // A name may hold several scopes separated by spaces: "meta.tag entity.name" adds two nodes, the
  // second inside the first. The nodes store views, so the text has to live in a rule or in
  // `strings`.
  ScopeNode const* push_scopes(ScopeNode const* parent, std::optional<std::string_view> name) {
    if (!name) return parent;
    std::string_view rest = *name;
    ScopeNode const* out = parent;
    while (true) {
      size_t sp = rest.find(' ');
      out = &scopes.emplace_back(ScopeNode{out, rest.substr(0, sp)});
      if (sp == std::string_view::npos) break;
      rest.remove_prefix(sp + 1);
    }
    return out;
  }

  std::optional<std::string_view> name_of(std::optional<std::string> const& name, bool refs, std::string_view text,
                                          std::vector<Capture> const& caps) {
    if (!name) return std::nullopt;
    if (!refs) return std::string_view(*name);
    // The filled-in name gets an owner here, because scope nodes keep only a view of it.
    return std::string_view(strings.emplace_back(replace_captures(*name, text, caps)));
  }

  void produce_scopes(ScopeNode const* s, size_t end) {
    // Callers may report an end that is already covered; this makes the call do nothing and keeps
    // empty tokens out.
    if (last_end >= end) return;
    tokens.push_back(Token{last_end, end, s});
    last_end = end;
  }
  void produce(StackNode const* n, size_t end) { produce_scopes(n->content_scopes, end); }

  Scanner* node_scanner(StackNode* n, Rule const& r, bool for_while) {
    uint64_t gen = thread_scanners().generation;
    // The resolved scanners were dropped since this node last looked, so its pointers may dangle
    // and are looked up again.
    if (n->scanner_generation != gen) {
      n->scanner = nullptr;
      n->while_scanner = nullptr;
      n->scanner_generation = gen;
    }
    Scanner*& memo = for_while ? n->while_scanner : n->scanner;
    // If this call itself empties the cache, the generation stored above is already out of date,
    // and the next visit merely looks the scanner up once more.
    if (!memo) memo = scanner_for(r, n->end_rule, for_while);
    return memo;
  }

  Scanner* scanner_for(Rule const& r, std::string const* end_rule, bool for_while) {
    auto& ts = thread_scanners();
    // Only an end or while pattern with back-references depends on the text. Everything else gives
    // one scanner per rule and thread.
    bool dynamic = for_while ? r.last.has_back_refs : (r.kind == Kind::BeginEnd && r.last.has_back_refs);
    if (!dynamic) {
      // Doubling leaves room for both scanners of a rule: uid 21 uses key 42 for its patterns and
      // 43 for its while.
      uint64_t key = r.uid * 2 + (for_while ? 1 : 0);
      auto it = ts.fixed.find(key);
      if (it != ts.fixed.end()) return it->second.get();
      std::vector<ScanItem> items;
      if (for_while) {
        items.push_back({&r.last.source, while_rule_id, false, r.last.has_anchor});
      } else {
        for (RegexSource const* s : g.collected(r)) items.push_back({&s->source, s->rule_id, false, s->has_anchor});
        if (r.kind == Kind::BeginEnd) {
          // The end pattern normally comes first and so beats a child that starts at the same
          // place; with applyEndPatternLast it comes last and loses such a tie.
          ScanItem end_item{&r.last.source, end_rule_id, false, r.last.has_anchor};
          if (r.apply_end_pattern_last)
            items.push_back(end_item);
          else
            items.insert(items.begin(), end_item);
        }
      }
      return ts.fixed.emplace(key, build_scanner(items)).first->second.get();
    }
    static std::string const never_matches = "\xEF\xBF\xBF";
    // A node pushed without a resolved end, as for a capture's patterns or an injection, gets a
    // pattern that ordinary text does not meet.
    std::string const& resolved = end_rule ? *end_rule : never_matches;
    std::string key = std::to_string(r.uid);
    key += for_while ? 'w' : 'e';
    key += resolved;
    auto it = ts.resolved.find(key);
    if (it != ts.resolved.end()) return it->second.get();
    if (ts.resolved.size() >= max_resolved_scanners) {
      // Stack nodes may still point at the scanners freed here. Raising the generation makes
      // node_scanner discard those pointers before it uses them.
      ts.resolved.clear();
      ++ts.generation;
    }
    std::vector<ScanItem> items;
    if (for_while) {
      // Marked as owned because the pattern contains captured text; in the shared map, which never
      // shrinks, such patterns would pile up.
      items.push_back({&resolved, while_rule_id, true, r.last.has_anchor});
    } else {
      for (RegexSource const* s : g.collected(r)) items.push_back({&s->source, s->rule_id, false, s->has_anchor});
      ScanItem end_item{&resolved, end_rule_id, true, r.last.has_anchor};
      if (r.apply_end_pattern_last)
        items.push_back(end_item);
      else
        items.insert(items.begin(), end_item);
    }
    return ts.resolved.emplace(std::move(key), build_scanner(items)).first->second.get();
  }

  // The leftmost match of the scanner's regexes (an earlier regex wins a tie) into `m`; false when none. Each
  // regex is searched on its own and its answer kept for the next search on the same text; a regex whose answer
  // cannot beat the best one found so far is not searched.
  bool search(Scanner* sc, std::string_view text, int pos, bool allow_a, bool allow_g, MatchResult& m) {
    size_t const n = sc->regexes.size();
    if (n == 0) return false;
    auto const* str = reinterpret_cast<OnigUChar const*>(text.data());
    auto const* end = str + text.size();
    auto const len = static_cast<int>(text.size());
    // The length is part of the key because a capture is tokenized on a shortened view of the same
    // line, where an answer for the full line may be wrong.
    uint64_t const key = (line_serial << 16) | text.size();
    OnigOptionType opt = ONIG_OPTION_NONE;
    // \A may match only at the start of the first line, and \G only where the last match or begin
    // ended. The options turn each off for other positions.
    if (!allow_a) opt |= ONIG_OPTION_NOT_BEGIN_STRING;
    if (!allow_g) opt |= ONIG_OPTION_NOT_BEGIN_POSITION;
    size_t best = n;
    int best_start = INT_MAX;
    // Answers still ahead of `pos` first: they bound the searches that follow.
    for (size_t i = 0; i < n; ++i) {
      Regex const& e = *sc->regexes[i];
      if (!e.anchored && e.line == key && e.from <= pos && e.start >= pos && e.start < best_start) {
        best = i;
        best_start = e.start;
      }
    }
    for (size_t i = 0; i < n; ++i) {
      if (best_start == pos && i > best) break;  // nothing after the winner can start earlier
      Regex& e = *sc->regexes[i];
      int from = pos;
      if (!e.anchored) {
        // The old answer is of no use for another text, for a search starting before it, for a
        // match that begins before pos, or for an empty stretch that ended before pos. In the
        // remaining cases it still holds.
        if (e.line != key || e.from > pos || (e.start >= 0 && e.start < pos) || (e.start < 0 && e.until < pos)) {
          e.line = key;
          e.from = pos;
          e.start = -1;
          e.until = pos;
        }
        if (e.start >= 0 || e.until > len) continue;  // known match, or known to match nowhere
        from = e.until;
      }
      if (e.first) {
        // Skip to the first position a match could start at; none means no match on the rest of the line.
        ByteSet const& first = *e.first;
        // With a first set of just "=" and the text "x = 1", a search from 0 moves straight to 2.
        // If no byte fits, c becomes len + 1, which stands for no match on the rest of the line.
        int c = from;
        while (c < len && !first[str[c]]) ++c;
        if (c == len && !first[256]) c = len + 1;
        if (!e.anchored) {
          // Nothing can start before c, and that holds for later searches too, so it is recorded
          // before the regex runs.
          e.until = c;
          if (c > len) continue;
          from = c;
        } else if (c > len || (best < n && c > best_start)) {
          // An anchored regex keeps `from` at pos, because \G refers to the place where the search
          // starts. It is only dropped when it cannot match or cannot win.
          continue;
        }
      }
      // A later regex has to start strictly earlier to beat the best; an earlier one may also win
      // with an equal start.
      if (best < n && (from > best_start || (from == best_start && i > best))) continue;
      // Oniguruma takes a search range short of the end as the end of the text too, so a search either runs to the
      // end or is a match at the one position that could still win.
      bool one = best < n && from == best_start;
      int r = one ? onig_match(e.reg, str, end, str + from, e.region, opt)
                  : onig_search(e.reg, str, end, str + from, end, e.region, opt);
      // onig_match returns the length of the match, onig_search its position; from here on r is a
      // position in both cases.
      if (one && r >= 0) r = from;
      if (r >= 0) {
        if (!e.anchored) e.start = r;
        if (r < best_start || (r == best_start && i < best)) {
          best = i;
          best_start = r;
        }
      } else if (r == ONIG_MISMATCH && !e.anchored) {
        // A failed try at one position rules out only that position: from 4 on a two-byte
        // character, `until` becomes 6. A failed full search rules out the rest of the line. Other
        // errors, such as a retry limit, are not recorded, so a later search tries again.
        e.until = one ? (from < len ? from + utf8_length(str[from]) : len + 1) : len + 1;
      }
    }
    if (best == n) return false;
    // Copied out because the region belongs to a shared regex, and the next search with it may
    // overwrite the offsets.
    OnigRegion const* region = sc->regexes[best]->region;
    m.rule_id = sc->rule_ids[best];
    m.caps.resize(static_cast<size_t>(region->num_regs));
    for (int i = 0; i < region->num_regs; ++i) m.caps[static_cast<size_t>(i)] = Capture{region->beg[i], region->end[i]};
    return true;
  }

  // Splits the text of a match by its groups. `local` is a stack of groups still open, each with
  // the offset where it ends. With group 1 at 0 to 10, group 2 at 2 to 5 and group 3 at 6 to 8,
  // the tokens are 0-2, 2-5, 5-6, 6-8 and 8-10, and the scopes of 2 and 3 lie inside those of 1.
  void handle_captures(std::string_view text, bool first, StackNode* stack,
                       std::vector<CaptureRule const*> const& rules, std::vector<Capture> const& caps) {
    if (rules.empty()) return;
    size_t n = std::min(rules.size(), caps.size());
    struct Local {
      ScopeNode const* scopes;
      size_t end;
    };
    std::vector<Local> local;
    int max_end = caps[0].end;
    for (size_t i = 0; i < n; ++i) {
      CaptureRule const* cr = rules[i];
      if (!cr) continue;
      Capture c = caps[i];
      if (c.length() == 0) continue;
      // A group inside a lookahead may begin behind the whole match; that text is left for later
      // matches.
      if (c.start > max_end) break;
      auto start = static_cast<size_t>(c.start);
      // Groups that ended before this one starts are written and closed first, so the new group
      // nests only in those that really enclose it.
      while (!local.empty() && local.back().end <= start) {
        produce_scopes(local.back().scopes, local.back().end);
        local.pop_back();
      }
      if (!local.empty())
        produce_scopes(local.back().scopes, start);
      else
        produce(stack, start);
      if (cr->retokenize) {
        ScopeNode const* ns = push_scopes(stack->content_scopes, name_of(cr->name, cr->name_refs, text, caps));
        ScopeNode const* cs = push_scopes(ns, name_of(cr->content_name, cr->content_refs, text, caps));
        StackNode* clone = push(stack, cr->retokenize, c.start, -1, false, nullptr, ns, cs);
        // The text is cut at the group's end but keeps its beginning, so offsets stay those of the
        // line and lookbehind still sees what comes before. While rules are not checked again, and
        // the returned stack is dropped because rules opened inside a capture end with it.
        tokenize_string(text.substr(0, static_cast<size_t>(c.end)), first && c.start == 0, c.start, clone, false);
        continue;
      }
      auto name = name_of(cr->name, cr->name_refs, text, caps);
      if (name) {
        ScopeNode const* base = local.empty() ? stack->content_scopes : local.back().scopes;
        local.push_back(Local{push_scopes(base, name), static_cast<size_t>(c.end)});
      }
    }
    while (!local.empty()) {
      produce_scopes(local.back().scopes, local.back().end);
      local.pop_back();
    }
  }

  // Lets a matching injection take over when it starts earlier (or ties with priority).
  bool with_injections(bool found, MatchResult& m, std::string_view text, bool first, int pos, StackNode const* stack,
                       int anchor) {
    ScopeNames names;
    for (ScopeNode const* sn = stack->content_scopes; sn; sn = sn->parent) names.push_back(sn->scope);
    // The chain runs from the innermost scope outward, but path_matches expects the outermost
    // first.
    std::reverse(names.begin(), names.end());
    MatchResult best;
    MatchResult r;
    bool have = false;
    int best_start = INT32_MAX;
    int best_priority = 0;
    for (Injection const& inj : g.injections()) {
      if (!inj.matcher(names)) continue;
      Scanner* sc = scanner_for(g.rule(inj.rule_id), nullptr, false);
      if (!search(sc, text, pos, first, pos == anchor, r) || r.caps.empty()) continue;
      // Sorted by priority, so an equal start found earlier wins.
      if (r.caps[0].start >= best_start) continue;
      best_start = r.caps[0].start;
      best_priority = inj.priority;
      std::swap(best, r);
      have = true;
      if (best_start == pos) break;
    }
    if (!have) return found;
    // On a tie the normal match stays, unless the injection has priority -1, the one given by
    // "L:".
    if (!found || best_start < m.caps[0].start || (best_priority == -1 && best_start == m.caps[0].start)) {
      std::swap(m, best);
    }
    return true;
  }

  struct WhileResult {
    StackNode* stack;
    int pos;
    int anchor;
    bool first;
  };

  // Runs at the start of a line and decides which BeginWhile rules stay open. Each while match
  // consumes its text, and the next inner rule is tested behind it: on "> > text" the outer rule
  // can take the first "> " and the inner one then starts at 2.
  WhileResult check_while(std::string_view text, bool first, int pos, StackNode* stack) {
    int anchor = stack->begin_captured_eol ? 0 : -1;
    MatchResult m;
    std::vector<StackNode*> whiles;
    // Gathered from the innermost outward, so taking from the back tests the outermost rule first.
    for (StackNode* t = stack; t; t = t->parent)
      if (g.rule(t->rule_id).kind == Kind::BeginWhile) whiles.push_back(t);
    while (!whiles.empty()) {
      StackNode* node = whiles.back();
      whiles.pop_back();
      Rule const& r = g.rule(node->rule_id);
      Scanner* sc = node_scanner(node, r, true);
      if (!search(sc, text, pos, first, pos == anchor, m) || m.rule_id != while_rule_id) {
        // A failed condition closes this rule together with everything opened inside it, whatever
        // the inner rules would have matched.
        stack = node->parent;
        break;
      }
      if (!m.caps.empty()) {
        produce(node, static_cast<size_t>(m.caps[0].start));
        handle_captures(text, first, node, r.end_captures, m.caps);
        produce(node, static_cast<size_t>(m.caps[0].end));
        anchor = m.caps[0].end;
        if (m.caps[0].end > pos) {
          pos = m.caps[0].end;
          first = false;
        }
      }
    }
    return {stack, pos, anchor, first};
  }

  // The main loop for one text. Each turn takes the best match at or after pos, gives the text
  // before it the current content scopes, and then pops, pushes or handles a single match. It
  // returns the stack for the next line and recurses through handle_captures for groups with
  // patterns.
  StackNode* tokenize_string(std::string_view text, bool first, int pos, StackNode* stack, bool check_whiles) {
    auto const len = static_cast<int>(text.size());
    int anchor = -1;
    if (check_whiles) {
      WhileResult w = check_while(text, first, pos, stack);
      stack = w.stack;
      pos = w.pos;
      first = w.first;
      anchor = w.anchor;
    }
    MatchResult m;
    while (true) {
      Rule const& top = g.rule(stack->rule_id);
      Scanner* sc = node_scanner(stack, top, false);
      bool found = search(sc, text, pos, first, pos == anchor, m);
      // Injections are tried at each step, against the scopes of the current stack and whether or
      // not a normal match was found.
      if (!g.injections().empty()) found = with_injections(found, m, text, first, pos, stack, anchor);
      if (!found) {
        // The rest of the text belongs to the current rule, which stays on the stack and continues
        // on the next line.
        produce(stack, static_cast<size_t>(len));
        return stack;
      }
      std::vector<Capture> const& caps = m.caps;
      bool advanced = !caps.empty() && caps[0].end > pos;
      if (m.rule_id == end_rule_id) {
        Rule const& r = top;
        produce(stack, static_cast<size_t>(caps[0].start));
        // The end text is part of the rule but not of its content, so the content scopes are taken
        // off before its tokens are written.
        stack = with_content(stack, stack->name_scopes);
        handle_captures(text, first, stack, r.end_captures, caps);
        produce(stack, static_cast<size_t>(caps[0].end));
        StackNode* popped = stack;
        stack = stack->parent;
        // Outside the popped rule, \G means again what it did when that rule was entered.
        anchor = popped->anchor_pos;
        if (!advanced && popped->enter_pos == pos) {
          // Popped a rule without advancing: stop here rather than loop.
          stack = popped;
          produce(stack, static_cast<size_t>(len));
          return stack;
        }
      } else {
        Rule const& r = g.rule(m.rule_id);
        produce(stack, static_cast<size_t>(caps[0].start));
        StackNode* before = stack;
        ScopeNode const* ns = push_scopes(stack->content_scopes, name_of(r.name, r.name_refs, text, caps));
        // Stores the current \G position for the later pop, and whether the match reached the end
        // of the text, newline included. The content scopes equal the name scopes until the begin
        // text has been written.
        stack = push(stack, m.rule_id, pos, anchor, caps[0].end == len, nullptr, ns, ns);
        if (r.kind == Kind::BeginEnd || r.kind == Kind::BeginWhile) {
          handle_captures(text, first, stack, r.captures, caps);
          produce(stack, static_cast<size_t>(caps[0].end));
          // Inside the new rule \G refers to the end of the begin match.
          anchor = caps[0].end;
          ScopeNode const* cs = push_scopes(ns, name_of(r.content_name, r.content_refs, text, caps));
          stack = with_content(stack, cs);
          // The captures are still at hand here, so this is where the end pattern gets its final
          // text, for example the terminator of a here-document.
          if (r.last.has_back_refs) stack = with_end_rule(stack, resolve_back_refs(r.last.source, text, caps));
          if (!advanced && has_same_rule_as(before, stack)) {
            // Pushed the same rule again without advancing.
            stack = stack->parent;
            produce(stack, static_cast<size_t>(len));
            return stack;
          }
        } else {
          handle_captures(text, first, stack, r.captures, caps);
          produce(stack, static_cast<size_t>(caps[0].end));
          // A match rule is on the stack only while its own text is being written.
          stack = stack->parent;
          if (!advanced) {
            // Matched nothing and pushed nothing: give up on the rest of the line.
            if (stack->parent) stack = stack->parent;
            produce(stack, static_cast<size_t>(len));
            return stack;
          }
        }
      }
      // After an empty begin match the position stays, and the next turn searches there again with
      // the new rule's patterns.
      if (caps[0].end > pos) {
        pos = caps[0].end;
        first = false;
      }
    }
  }
};

LineTokenizer::LineTokenizer(Grammar const& grammar) : state_(std::make_unique<State>(grammar)) {}
LineTokenizer::~LineTokenizer() = default;

// Tokenizes one line given without its ending. Token offsets may reach content.size() + 1, because
// a newline is appended before matching. The returned vector is reused, so it and the scopes it
// points to are good only until the next call.
std::vector<Token> const& LineTokenizer::tokenize_line(std::string_view content) {
  State& s = *state_;
  s.compact();  // the previous line's tokens are no longer needed
  s.tokens.clear();
  s.last_end = 0;
  bool first = false;
  if (!s.stack) {
    // Only the very first line of a tokenizer allows \A.
    first = true;
    Rule const& root = s.g.rule(s.g.root_id());
    ScopeNode const* scopes =
        &s.scopes.emplace_back(ScopeNode{nullptr, root.name ? std::string_view(*root.name) : "unknown"});
    s.stack = s.push(nullptr, s.g.root_id(), -1, -1, false, nullptr, scopes, scopes);
  } else {
    // Positions stored on the stack refer to the previous line. Left as they were, they could
    // equal an offset on this one and set off the loop checks or a \G match by accident.
    for (StackNode* n = s.stack; n; n = n->parent) {
      n->enter_pos = -1;
      n->anchor_pos = -1;
    }
  }
  if (content.size() > max_tokenized_line_bytes) {
    // An overlong line becomes one token that also covers the newline. The stack does not change,
    // so the next line carries on as if this one had not been there.
    s.produce(s.stack, content.size() + 1);
    return s.tokens;
  }
  s.line.assign(content);
  s.line += '\n';
  // A fresh serial makes the answers remembered by this thread's regexes lapse, even when the next
  // line has the same length.
  s.line_serial = ++thread_scanners().line_serial;
  s.stack = s.tokenize_string(s.line, first, 0, s.stack, true);
  return s.tokens;
}

}  // namespace tolv::code_highlighter
