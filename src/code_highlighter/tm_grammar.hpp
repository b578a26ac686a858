#pragma once
// The engine's inside, shared by its stages: the compiled rule model of a grammar (tm_grammar_compile.cpp), scope
// naming and selectors (tm_scope_names.cpp), the per-thread regex scanners (tm_rule_scanner.cpp) and the line
// tokenizer (tm_line_tokenizer.cpp).
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "code_highlighter/tm_engine.hpp"

namespace tolv::code_highlighter {

class GrammarStore;

namespace tm {

constexpr int end_rule_id = -1;
constexpr int while_rule_id = -2;

// Retry limits keep a catastrophic pattern from stalling a render; a search that hits them counts as no match.
constexpr unsigned long retry_limit_in_match = 1'000'000;
constexpr unsigned long retry_limit_in_search = 10'000'000;

// Sets up Oniguruma once per process, our retry limits included.
void init_oniguruma();

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Capture {
  int start;
  int end;
  int length() const { return end - start; }
};

struct RegexSource {
  std::string source;
  bool has_anchor = false;
  bool has_back_refs = false;
  int rule_id = 0;
};

// A pattern as Oniguruma takes it (\z rewritten), with what the scanners need to know about it.
RegexSource make_source(std::string_view raw, int rule_id);

// Replaces \N in an end or while pattern with the escaped text the begin pattern captured.
std::string resolve_back_refs(std::string const& source, std::string_view line, std::vector<Capture> const& caps);

struct CaptureRule {
  std::optional<std::string> name;
  std::optional<std::string> content_name;
  bool name_refs = false;
  bool content_refs = false;
  int retokenize = 0;
};

enum class Kind { Match, IncludeOnly, BeginEnd, BeginWhile };

// Scope selectors of grammar injections ("R:text.html - (comment.block, meta.embedded)"): a path of names
// matches a scope stack when each name prefixes, at a dot, a scope further in than the previous one.
using ScopeNames = std::vector<std::string_view>;
using Matcher = std::function<bool(ScopeNames const&)>;

struct Injection {
  Matcher matcher;
  int rule_id;
  int priority;
};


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
  std::vector<CaptureRule const*> captures;  // match captures or begin captures
  std::vector<CaptureRule const*> end_captures;  // end or while captures
  bool apply_end_pattern_last = false;
  std::vector<int> patterns;
  bool has_missing_patterns = false;

  // An include of another grammar, resolved (and that grammar loaded) only when a scanner first needs it.
  bool lazy = false;
  std::string lazy_scope;
  std::optional<std::string> lazy_rule;
  void const* lazy_repo = nullptr;
  mutable std::atomic<int> lazy_target{0};  // 0: not yet resolved; -1: resolves to nothing

  mutable std::once_flag collected_once;
  mutable std::vector<RegexSource const*> collected;
};


}  // namespace tm

class Grammar {
 public:
  using Rule = tm::Rule;
  using RegexSource = tm::RegexSource;
  using CaptureRule = tm::CaptureRule;
  using Injection = tm::Injection;
  using json = nlohmann::json;

  Grammar(GrammarStore const& store, GrammarInfo const& info);
  Grammar(GrammarStore const& store, std::shared_ptr<json const> raw);
  bool ok() const { return root_id_ > 0; }
  // Lock-free: rules are published into fixed chunks and never move.
  Rule const& rule(int id) const {
    auto* chunk = chunks_[static_cast<size_t>(id) / chunk_size].load(std::memory_order_acquire);
    return *chunk[static_cast<size_t>(id) % chunk_size].load(std::memory_order_acquire);
  }
  int root_id() const { return root_id_; }
  std::string const& root_scope() const { return root_scope_; }
  std::vector<RegexSource const*> const& collected(Rule const& r) const;
  std::vector<Injection> const& injections() const { return injections_; }

 private:
  struct Instance {
    std::shared_ptr<json const> raw;
    Instance const* base = nullptr;
  };
  struct Repo {
    json const* obj;
    Repo const* parent;
    Instance const* inst;
  };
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
  mutable std::mutex compile_mutex_;
  std::array<std::atomic<std::atomic<Rule*>*>, max_chunks> chunks_{};
  std::vector<std::unique_ptr<std::atomic<Rule*>[]>> chunk_storage_;
  std::vector<std::unique_ptr<Rule>> rules_;
  int next_id_ = 1;
  std::vector<std::unique_ptr<CaptureRule>> capture_rules_;
  std::map<std::pair<Instance const*, json const*>, int> ids_;
  std::deque<Instance> instances_;
  std::deque<Repo> repos_;
  std::map<Instance const*, Repo const*> top_repos_;
  std::unordered_map<std::string, Instance const*> included_;
  std::vector<Injection> injections_;
  int root_id_ = 0;
  std::string root_scope_;
  void compile_injections(Instance const* root);
};


}  // namespace tolv::code_highlighter
