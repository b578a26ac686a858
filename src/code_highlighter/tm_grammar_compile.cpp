/*
 * Turns grammar JSON into numbered rules and hands out finished grammars, one per scope name, from
 * a process-wide registry. A constructor compiles the root node recursively under compile_mutex_:
 * each node gets an id first, then its captures and nested patterns are compiled, then the rule is
 * published to a chunk table that readers use without a lock. Includes of other grammars become
 * proxy rules, and compiling goes on later, when collected() flattens a rule that reaches one. The
 * JSON documents stay owned by their Instance, because repositories and the id map point into
 * them.
 */
#include <oniguruma.h>

#include <algorithm>

#include "code_highlighter/grammar_store.hpp"
#include "code_highlighter/tm_grammar.hpp"
#include "code_highlighter/tm_scope_names.hpp"

namespace tolv::code_highlighter {

namespace tm {

// Both limits are process-wide Oniguruma defaults, so they are set before the first pattern is
// compiled; the two public entry points below call this first. Later calls return at once.
void init_oniguruma() {
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
    onig_set_retry_limit_in_match(retry_limit_in_match);
    onig_set_retry_limit_in_search(retry_limit_in_search);
  });
}


namespace {

// The bound i + 1 < size keeps s[i + 1] in range and makes an empty string return false without
// underflow.
bool has_back_refs(std::string_view s) {
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == '\\' && is_digit(s[i + 1])) return true;
  return false;
}


}  // namespace

// Escapes are consumed as pairs, so an escaped backslash followed by the letter z passes through
// unchanged and is not taken for \z. A lone backslash at the end is copied as it is.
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
        // \A and \G depend on where in the text and on which line the search runs, so the same
        // pattern can match or fail on the same bytes.
        if (n == 'A' || n == 'G') out.has_anchor = true;
        s += raw[i];
        s += n;
      }
      // Steps over the second character of the pair; without it that character could start a false
      // escape.
      ++i;
    } else {
      s += raw[i];
    }
  }
  out.source = std::move(s);
  out.has_back_refs = has_back_refs(out.source);
  return out;
}

// Blanks and # are on the list because in extended mode a bare blank is ignored and a bare #
// starts a comment.
bool is_regex_special(unsigned char c) {
  return std::strchr("-\\{}*+?|^$.,[]()#", c) != nullptr || c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
         c == '\v' || c == '\f';
}

// With group 1 holding "a.b", the source "</\1>" becomes "</a\.b>", so the captured text matches
// literally. All digits after the backslash are read as one number: \12 is group 12, not group 1
// followed by a 2.
std::string resolve_back_refs(std::string const& source, std::string_view line, std::vector<Capture> const& caps) {
  std::string out;
  out.reserve(source.size() + 16);
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\\' && i + 1 < source.size() && is_digit(source[i + 1])) {
      size_t j = i + 1;
      size_t n = 0;
      while (j < source.size() && is_digit(source[j])) n = n * 10 + static_cast<size_t>(source[j++] - '0');
      // A group beyond the captures, or one that took no part in the match (negative start),
      // expands to nothing.
      if (n < caps.size() && caps[n].start >= 0 && caps[n].end >= caps[n].start) {
        for (char c : line.substr(static_cast<size_t>(caps[n].start), static_cast<size_t>(caps[n].length()))) {
          if (is_regex_special(static_cast<unsigned char>(c))) out += '\\';
          out += c;
        }
      }
      // j is just past the last digit, and the loop's own increment moves there.
      i = j - 1;
    } else {
      out += source[i];
    }
  }
  return out;
}


}  // namespace tm

using namespace tm;
using nlohmann::json;

namespace {

// Process-wide, so rules of different grammars never share a uid. Relaxed increments are enough,
// since only uniqueness counts and no other data is ordered by it.
std::atomic<uint64_t> next_uid{1};

// An explicit JSON null counts as an absent key, and a node that is not an object has no fields.
// The result points into the document and lives as long as it does.
json const* field(json const& obj, char const* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

// An empty string counts as absent here, so a rule with an empty "match" goes on to the begin or
// include-only branch.
bool truthy_string(json const* v) { return v && v->is_string() && !v->get_ref<std::string const&>().empty(); }

std::optional<std::string> string_field(json const& obj, char const* key) {
  json const* v = field(obj, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

}  // namespace

// If loading fails, root_id_ stays 0 and ok() is false. The root is its own base, which is where
// $base leads from every embedded grammar. Instances sit in a deque, so &root stays valid as more
// are added.
Grammar::Grammar(GrammarStore const& store, GrammarInfo const& info) : store_(store) {
  std::lock_guard lock(compile_mutex_);
  auto raw = store.load(info);
  if (!raw) return;
  Instance& root = instances_.emplace_back();
  root.raw = raw;
  root.base = &root;
  root_scope_ = info.scope_name;
  root_id_ = compile(Desc{&root, raw.get(), true}, top_repo(&root));
  compile_injections(&root);
}

// The Instance shares ownership of the document, so the node pointers stored while compiling
// remain valid after the caller drops its copy.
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
    // One key can hold several selectors; each becomes its own Injection with its own priority,
    // all sharing one compiled rule.
    auto matchers = parse_scope_selector(it.key());
    int id = compile(Desc{root, &*it, false}, top_repo(root));
    for (auto& [m, priority] : matchers) injections_.push_back(Injection{std::move(m), id, priority});
  }
  // The tokenizer keeps the first of two injections that start at the same place, so lower
  // priority values must come first. The stable sort leaves equal priorities in key order.
  std::stable_sort(injections_.begin(), injections_.end(),
                   [](Injection const& a, Injection const& b) { return a.priority < b.priority; });
}

// The null parent ends the lookup chain. A grammar without a repository still gets a Repo, with a
// null obj, because $self and $base are resolved through its inst.
Grammar::Repo const* Grammar::top_repo(Instance const* inst) {
  auto it = top_repos_.find(inst);
  if (it != top_repos_.end()) return it->second;
  Repo const* r = &repos_.emplace_back(Repo{field(*inst->raw, "repository"), nullptr, inst});
  top_repos_.emplace(inst, r);
  return r;
}

// Searches from the innermost repository outward, so a nested entry hides an outer one of the same
// name. $self is the grammar the include is written in and $base the one compilation started from:
// for CSS embedded in HTML, $self inside the CSS is CSS and $base is HTML.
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

// Each scope is loaded once per Grammar and then shared by its includers. The base is inherited
// from the including grammar, so $base still leads to the root through several levels of
// embedding. A failed load is not cached here; resolve() remembers the failure per proxy.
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

// Ids start at 1, which leaves 0 free to mean "none" in root_id_, retokenize and lazy_target. Id
// 1025 falls in chunk 1, slot 1. Chunks are allocated on demand and never moved, so a reader can
// index them while another thread adds rules. Call with compile_mutex_ held.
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

// The release store pairs with the acquire load in rule(), so a reader that finds the pointer also
// sees the filled-in rule; its plain fields must not change afterwards. rules_ may reallocate, but
// that moves only the owning pointers, not the rules.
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

// Requires compile_mutex_. Results are remembered by instance as well as node, since the instance
// decides what $self and $base mean.
int Grammar::compile(Desc d, Repo const* repo) {
  auto key = std::make_pair(d.inst, d.node);
  if (auto it = ids_.find(key); it != ids_.end()) return it->second;
  int id = new_id();
  // Entered before any child is compiled: a rule that includes itself, directly or through others,
  // then gets this id back instead of recursing forever.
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
  // A non-empty "match" wins over "begin" when a node has both.
  if (truthy_string(match)) {
    rule->kind = Kind::Match;
    rule->content_name.reset();
    rule->first = make_source(match->get_ref<std::string const&>(), id);
    rule->captures = compile_captures(field(n, "captures"), d, repo);
  } else if (!n.contains("begin")) {
    rule->kind = Kind::IncludeOnly;
    Repo const* inner = repo;
    // The node's own repository goes in front of the current one for its children only: its names
    // hide outer ones, and names it lacks are still found through the parent.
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
    // Plain "captures" serves both ends of the rule when the specific key is absent.
    if (!begin_caps) begin_caps = field(n, "captures");
    json const* whl = field(n, "while");
    if (truthy_string(whl)) {
      rule->kind = Kind::BeginWhile;
      rule->captures = compile_captures(begin_caps, d, repo);
      // The negative id is what a hit on this pattern reports, which lets the tokenizer tell a
      // close or continue from a child rule, whose ids are positive.
      rule->last = make_source(whl->get_ref<std::string const&>(), while_rule_id);
      json const* while_caps = field(n, "whileCaptures");
      if (!while_caps) while_caps = field(n, "captures");
      rule->end_captures = compile_captures(while_caps, d, repo);
    } else {
      rule->kind = Kind::BeginEnd;
      rule->captures = compile_captures(begin_caps, d, repo);
      json const* end = field(n, "end");
      // A missing or empty end gets this fixed pattern rather than an empty one, because an empty
      // pattern matches at every position and would close the rule at once.
      std::string end_src = truthy_string(end) ? end->get<std::string>() : std::string("\xEF\xBF\xBF");
      rule->last = make_source(end_src, end_rule_id);
      json const* end_caps = field(n, "endCaptures");
      if (!end_caps) end_caps = field(n, "captures");
      rule->end_captures = compile_captures(end_caps, d, repo);
      // Grammars write this flag as true or as a number such as 1; both turn it on, 0 and other
      // types leave it off.
      json const* last = field(n, "applyEndPatternLast");
      rule->apply_end_pattern_last = last && ((last->is_boolean() && last->get<bool>()) ||
                                              (last->is_number() && last->get<double>() != 0));
    }
    auto [ids, missing] = compile_patterns(field(n, "patterns"), d, repo);
    rule->patterns = std::move(ids);
    rule->has_missing_patterns = missing;
  }
  publish(id, std::move(rule));
  return id;
}

// The result is indexed by group number, with null where a group has no rule: keys "1" and "3"
// give four entries, of which 0 and 2 are null. The number is read after leading blanks and up to
// the first non-digit; a key without one yields -1 and is skipped.
std::vector<CaptureRule const*> Grammar::compile_captures(json const* caps, Desc const& owner, Repo const* repo) {
  std::vector<CaptureRule const*> out;
  if (!caps || !caps->is_object()) return out;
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
    // A capture with patterns is compiled as a rule of its own, and the tokenizer runs that rule
    // over the captured text.
    if (field(*it, "patterns")) cr->retokenize = compile(Desc{owner.inst, &*it, false}, repo);
    out[static_cast<size_t>(i)] = cr.get();
    capture_rules_.push_back(std::move(cr));
  }
  return out;
}

// Returns ids in the order written, plus whether any entry was dropped. Three entries with one
// unresolved give two ids and true, which lets the caller's own parent drop it if nothing is left.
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
          // "source.css#colors" splits into scope "source.css" and rule "colors". Without a #,
          // substr takes the whole string and the grammar's top level is meant.
          size_t hash = include.find('#');
          std::string scope = include.substr(0, hash);
          if (store_.by_scope(scope)) {
            // A shipped grammar: loaded when first needed, not now (Markdown alone names dozens).
            auto key = std::make_pair(owner.inst, &p);
            if (auto it = ids_.find(key); it != ids_.end()) {
              id = it->second;
            } else {
              id = new_id();
              ids_.emplace(key, id);
              auto proxy = std::make_unique<Rule>();
              proxy->id = id;
              proxy->uid = next_uid.fetch_add(1, std::memory_order_relaxed);
              // The proxy keeps the default IncludeOnly kind and has_missing_patterns false, so
              // the emptiness check below does not drop it although it has no patterns yet.
              proxy->lazy = true;
              proxy->lazy_scope = scope;
              if (hash != std::string::npos) proxy->lazy_rule = include.substr(hash + 1);
              proxy->lazy_repo = repo;
              publish(id, std::move(proxy));
            }
          }
        }
      } else if (p.is_object()) {
        id = compile(Desc{owner.inst, &p, false}, repo);
      }
      if (id == -1) continue;
      // Null means the rule is still being compiled further up the recursion. It is kept, since
      // whether it ends up empty is not known yet.
      Rule const* r = built(id);
      // A rule whose every pattern points at a grammar that is not shipped is left out altogether.
      if (r && r->kind != Kind::Match && r->has_missing_patterns && r->patterns.empty()) continue;
      out.push_back(id);
    }
  }
  bool missing = given != out.size();
  return {std::move(out), missing};
}

// The caller must not hold compile_mutex_, which is not recursive. Once resolved, a proxy is
// answered by the first load without locking.
int Grammar::resolve(Rule const& proxy) const {
  int target = proxy.lazy_target.load(std::memory_order_acquire);
  if (target != 0) return target;
  // Compiling adds rules and instances; the lock serialises that, readers only see published rules.
  auto* self = const_cast<Grammar*>(this);
  std::lock_guard lock(compile_mutex_);
  // Another thread may have resolved the proxy while this one waited for the lock.
  target = proxy.lazy_target.load(std::memory_order_relaxed);
  if (target != 0) return target;
  // Stored if nothing is found, so a failed include is not tried again.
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
  proxy.lazy_target.store(target, std::memory_order_release);
  return target;
}

// Include-only rules are replaced by what they contain, while a begin rule contributes just its
// begin pattern, as its children count only once it is open. The seen set ends include cycles and
// lists a group reached by two routes only once, at its first place.
void Grammar::collect_one(int id, std::vector<RegexSource const*>& out, std::unordered_set<int>& seen) const {
  Rule const& child = rule(id);
  switch (child.kind) {
    case Kind::Match:
    case Kind::BeginEnd:
    case Kind::BeginWhile:
      out.push_back(&child.first);
      break;
    case Kind::IncludeOnly:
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

// Flattens on first use and keeps the list, so embedded grammars load here, during tokenizing.
// Concurrent callers wait for the first. The pointers stay valid because rules never move, and the
// rule's own end or while pattern is not in the list.
std::vector<RegexSource const*> const& Grammar::collected(Rule const& r) const {
  std::call_once(r.collected_once, [&] {
    std::vector<RegexSource const*> out;
    if (r.kind == Kind::Match) {
      out.push_back(&r.first);
    } else {
      // Starting with the rule's own id keeps an include-only rule that includes itself from
      // listing its patterns twice.
      std::unordered_set<int> seen{r.id};
      collect(r, out, seen);
    }
    r.collected = std::move(out);
  });
  return r.collected;
}

namespace {

// The grammars are held by pointer, so the addresses handed out survive a rehash of the map.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<Grammar>> grammars;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

// The lock is held while compiling, so two threads never build the same grammar, and requests for
// other languages wait too. A grammar that failed stays registered and yields null again without
// another load.
Grammar const* grammar_for(GrammarInfo const& info) {
  init_oniguruma();
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.grammars.find(info.scope_name);
  if (it == reg.grammars.end())
    it = reg.grammars.emplace(info.scope_name, std::make_unique<Grammar>(GrammarStore::instance(), info)).first;
  return it->second->ok() ? it->second.get() : nullptr;
}

std::shared_ptr<Grammar const> grammar_from_json(std::string_view json_text) {
  init_oniguruma();
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // fails the next test.
  auto j = json::parse(json_text, nullptr, false);
  if (!j.is_object()) return nullptr;
  // Not entered in the registry: each call compiles afresh and the caller shares ownership.
  auto g = std::make_shared<Grammar>(GrammarStore::instance(), std::make_shared<json const>(std::move(j)));
  if (!g->ok()) return nullptr;
  return g;
}


}  // namespace tolv::code_highlighter
