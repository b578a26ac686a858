/*
 * Splits a line into scoped tokens by searching again and again for the next match of the
 * innermost open rule, then opening or closing rules accordingly. The stack of open rules is kept
 * in State between calls, so lines must be passed in order. On a new line the open while rules are
 * tested first, then the main loop runs to the end of the text, and captures that have patterns
 * re-enter that loop on their own part of it. Tokens are emitted strictly left to right from
 * last_end, and their scopes point into storage that State owns until a later call compacts it.
 */
#include <algorithm>
#include <climits>

#include "code_highlighter/tm_engine.hpp"
#include "code_highlighter/tm_grammar.hpp"
#include "code_highlighter/tm_rule_scanner.hpp"
#include "code_highlighter/tm_scope_names.hpp"

// The line tokenizer: the rule stack carried from line to line, matches turned into tokens and scope stacks.
namespace tolv::code_highlighter {

using namespace tm;

namespace {

// A node's rule and scopes are not edited after it is pushed; a change makes a new node with the
// same parent. Only the line positions and the cached scanners are updated in place.
struct StackNode {
  StackNode* parent;
  int rule_id;
  // Where in the current line the rule was opened, or -1 if it was opened on an earlier line.
  int enter_pos;
  // The anchor in force before the rule was opened, restored when it closes.
  int anchor_pos;
  // True when the opening match reached the end of the text, newline included; \G in a while
  // pattern may then match at the start of the next line.
  bool begin_captured_eol;
  std::string const* end_rule;  // end or while with back-references resolved
  // Covers the begin and end matches themselves, while content_scopes covers what lies between
  // them.
  ScopeNode const* name_scopes;
  ScopeNode const* content_scopes;
  // The scanners last used for this node, valid while the thread's cache generation is unchanged.
  Scanner* scanner = nullptr;
  Scanner* while_scanner = nullptr;
  uint64_t scanner_generation = 0;
};

}  // namespace

struct LineTokenizer::State {
  Grammar const& g;
  // Deques, because nodes, scopes and tokens hold pointers into them and appending to a deque
  // leaves existing elements where they are.
  std::deque<StackNode> nodes;
  std::deque<ScopeNode> scopes;
  std::deque<std::string> strings;
  StackNode* stack = nullptr;
  std::vector<Token> tokens;
  // End of the last token emitted; the next one starts here, so tokens leave no gaps and never
  // overlap.
  size_t last_end = 0;
  std::string line;
  uint64_t line_serial = 0;

  explicit State(Grammar const& grammar) : g(grammar) {}

  // Keeps memory bounded on long blocks: everything not reachable from the current stack can go.
  void compact() {
    if (nodes.size() < 4096 && scopes.size() < 16384) return;
    std::deque<StackNode> new_nodes;
    std::deque<ScopeNode> new_scopes;
    std::deque<std::string> new_strings;
    // Maps old scope nodes to their copies, so scopes shared by several stack nodes stay shared.
    std::unordered_map<ScopeNode const*, ScopeNode const*> moved;
    std::function<ScopeNode const*(ScopeNode const*)> copy_scope = [&](ScopeNode const* s) -> ScopeNode const* {
      if (!s) return nullptr;
      if (auto it = moved.find(s); it != moved.end()) return it->second;
      ScopeNode const* parent = copy_scope(s->parent);
      // The text may be a view into the old strings, which are freed on return, so it is copied
      // before the new node refers to it.
      std::string& text = new_strings.emplace_back(s->scope);
      ScopeNode const* out = &new_scopes.emplace_back(ScopeNode{parent, text});
      moved.emplace(s, out);
      return out;
    };
    std::vector<StackNode*> chain;
    for (StackNode* n = stack; n; n = n->parent) chain.push_back(n);
    StackNode* parent = nullptr;
    // Outermost node first, so that each copy's parent already exists.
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

  // Only creates the node; it becomes the current stack when the caller assigns it.
  StackNode* push(StackNode* parent, int rule_id, int enter, int anchor, bool eol, std::string const* end_rule,
                  ScopeNode const* name, ScopeNode const* content) {
    return &nodes.emplace_back(StackNode{parent, rule_id, enter, anchor, eol, end_rule, name, content, {}, {}, 0});
  }

  StackNode* with_content(StackNode* n, ScopeNode const* content) {
    if (n->content_scopes == content) return n;
    return push(n->parent, n->rule_id, n->enter_pos, n->anchor_pos, n->begin_captured_eol, n->end_rule,
                n->name_scopes, content);
  }

  // An end pattern equal in text keeps the existing node, and with it the scanners cached there.
  StackNode* with_end_rule(StackNode* n, std::string resolved) {
    if (n->end_rule && *n->end_rule == resolved) return n;
    std::string const* s = &strings.emplace_back(std::move(resolved));
    return push(n->parent, n->rule_id, n->enter_pos, n->anchor_pos, n->begin_captured_eol, s, n->name_scopes,
                n->content_scopes);
  }

  // Looks only at nodes opened at the same position as b. If one has the same rule, opening it
  // again without advancing would repeat forever.
  static bool has_same_rule_as(StackNode const* a, StackNode const* b) {
    for (StackNode const* t = a; t && t->enter_pos == b->enter_pos; t = t->parent)
      if (t->rule_id == b->rule_id) return true;
    return false;
  }

  // A name can hold several scopes: "meta.tag entity.name" pushes two nodes, the second innermost.
  // No name leaves the parent as it is. The nodes view the text of the name, which must outlive
  // them.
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

  // A fixed name is viewed directly in the grammar's rule. One with capture references is expanded
  // and stored in strings, so no scope depends on the line buffer.
  std::optional<std::string_view> name_of(std::optional<std::string> const& name, bool refs, std::string_view text,
                                          std::vector<Capture> const& caps) {
    if (!name) return std::nullopt;
    if (!refs) return std::string_view(*name);
    return std::string_view(strings.emplace_back(replace_captures(*name, text, caps)));
  }

  // Does nothing when the text up to end is already covered, so callers may ask for empty ranges.
  void produce_scopes(ScopeNode const* s, size_t end) {
    if (last_end >= end) return;
    tokens.push_back(Token{last_end, end, s});
    last_end = end;
  }
  void produce(StackNode const* n, size_t end) { produce_scopes(n->content_scopes, end); }

  // A changed generation means the remembered pointers may no longer be valid, so both are dropped
  // before use. The while pattern and the nested patterns need separate scanners.
  Scanner* node_scanner(StackNode* n, Rule const& r, bool for_while) {
    uint64_t gen = scanner_generation();
    if (n->scanner_generation != gen) {
      n->scanner = nullptr;
      n->while_scanner = nullptr;
      n->scanner_generation = gen;
    }
    Scanner*& memo = for_while ? n->while_scanner : n->scanner;
    if (!memo) memo = scanner_for(g, r, n->end_rule, for_while);
    return memo;
  }

  // Emits tokens inside a match, using local as a stack of open groups. With group 1 at [0, 10)
  // and group 2 at [2, 5), the tokens are [0, 2) in 1, [2, 5) in 1 and 2, and [5, 10) in 1 again.
  // Text after the last group is left to the caller.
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
      // A group inside a lookahead can lie beyond the end of the match, and text there is not
      // consumed yet.
      if (c.start > max_end) break;
      auto start = static_cast<size_t>(c.start);
      // Closes the groups that end before this one starts, innermost first.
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
        // The text is cut at the end of the group but not at its start, so positions stay offsets
        // into the line. The returned stack is ignored: rules opened inside a capture do not
        // outlive it.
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
    // Scope nodes link inward to outward, while selectors expect the outermost name first, hence
    // the reversal.
    ScopeNames names;
    for (ScopeNode const* sn = stack->content_scopes; sn; sn = sn->parent) names.push_back(sn->scope);
    std::reverse(names.begin(), names.end());
    MatchResult best;
    MatchResult r;
    bool have = false;
    int best_start = INT32_MAX;
    int best_priority = 0;
    for (Injection const& inj : g.injections()) {
      if (!inj.matcher(names)) continue;
      Scanner* sc = scanner_for(g, g.rule(inj.rule_id), nullptr, false);
      if (!search(sc, text, pos, first, pos == anchor, line_serial, r) || r.caps.empty()) continue;
      // Sorted by priority, so an equal start found earlier wins.
      if (r.caps[0].start >= best_start) continue;
      best_start = r.caps[0].start;
      best_priority = inj.priority;
      std::swap(best, r);
      have = true;
      // No match can start before pos, so later injections cannot beat this one.
      if (best_start == pos) break;
    }
    if (!have) return found;
    // On a tie the normal match stays unless the injection has priority -1: with both at 7,
    // priority 0 loses and -1 wins.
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

  // Tests the open while rules from the outermost in. The first that fails is closed together with
  // everything inside it. A match such as a quote marker at [0, 2) is emitted, and tokenizing goes
  // on from 2 with the anchor there.
  WhileResult check_while(std::string_view text, bool first, int pos, StackNode* stack) {
    int anchor = stack->begin_captured_eol ? 0 : -1;
    MatchResult m;
    std::vector<StackNode*> whiles;
    // Collected innermost first, so back() yields the outermost.
    for (StackNode* t = stack; t; t = t->parent)
      if (g.rule(t->rule_id).kind == Kind::BeginWhile) whiles.push_back(t);
    while (!whiles.empty()) {
      StackNode* node = whiles.back();
      whiles.pop_back();
      Rule const& r = g.rule(node->rule_id);
      Scanner* sc = node_scanner(node, r, true);
      if (!search(sc, text, pos, first, pos == anchor, line_serial, m) || m.rule_id != while_rule_id) {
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

  // Returns the stack left open at the end of text. Each round must either move pos forward or
  // change the stack; the early returns below stop the rounds that would do neither or would
  // repeat.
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
      // \G may match only where the last begin, end or while handling left the anchor, hence the
      // comparison with pos.
      bool found = search(sc, text, pos, first, pos == anchor, line_serial, m);
      if (!g.injections().empty()) found = with_injections(found, m, text, first, pos, stack, anchor);
      if (!found) {
        produce(stack, static_cast<size_t>(len));
        return stack;
      }
      std::vector<Capture> const& caps = m.caps;
      bool advanced = !caps.empty() && caps[0].end > pos;
      if (m.rule_id == end_rule_id) {
        Rule const& r = top;
        produce(stack, static_cast<size_t>(caps[0].start));
        // The end match takes the rule's name scopes without its content scopes.
        stack = with_content(stack, stack->name_scopes);
        handle_captures(text, first, stack, r.end_captures, caps);
        produce(stack, static_cast<size_t>(caps[0].end));
        StackNode* popped = stack;
        stack = stack->parent;
        anchor = popped->anchor_pos;
        // For example, a rule opened at 5 by an empty match and closed at 5 by another would open
        // again next round. It is left open for the following line instead.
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
        // Content scopes equal name scopes for now, so the begin match is not given the content
        // name.
        stack = push(stack, m.rule_id, pos, anchor, caps[0].end == len, nullptr, ns, ns);
        if (r.kind == Kind::BeginEnd || r.kind == Kind::BeginWhile) {
          handle_captures(text, first, stack, r.captures, caps);
          produce(stack, static_cast<size_t>(caps[0].end));
          anchor = caps[0].end;
          ScopeNode const* cs = push_scopes(ns, name_of(r.content_name, r.content_refs, text, caps));
          stack = with_content(stack, cs);
          // The end pattern depends on what this begin captured: with "EOT" in group 1, "^\1$"
          // becomes "^EOT$". It is stored per node, so nested uses of one rule can each wait for
          // different text.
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
          // A match rule stays on the stack only while its captures are handled.
          stack = stack->parent;
          if (!advanced) {
            // Matched nothing and pushed nothing: give up on the rest of the line.
            if (stack->parent) stack = stack->parent;
            produce(stack, static_cast<size_t>(len));
            return stack;
          }
        }
      }
      // An empty match leaves pos where it is. Once text is consumed, \A can no longer match, so
      // first is cleared.
      if (caps[0].end > pos) {
        pos = caps[0].end;
        first = false;
      }
    }
  }
};

LineTokenizer::LineTokenizer(Grammar const& grammar) : state_(std::make_unique<State>(grammar)) {}
// Defined here because State is incomplete in the header, and unique_ptr needs the full type to
// delete it.
LineTokenizer::~LineTokenizer() = default;

// The stack is null only before the first line; from then on it holds at least the root node.
std::vector<Token> const& LineTokenizer::tokenize_line(std::string_view content) {
  State& s = *state_;
  s.compact();  // the previous line's tokens are no longer needed
  s.tokens.clear();
  s.last_end = 0;
  bool first = false;
  if (!s.stack) {
    first = true;
    Rule const& root = s.g.rule(s.g.root_id());
    ScopeNode const* scopes =
        &s.scopes.emplace_back(ScopeNode{nullptr, root.name ? std::string_view(*root.name) : "unknown"});
    s.stack = s.push(nullptr, s.g.root_id(), -1, -1, false, nullptr, scopes, scopes);
  } else {
    // Positions from the previous line mean nothing on this one. A node opened at 0 there would
    // otherwise look as if it had just been opened at 0 here and trip the checks against endless
    // loops.
    for (StackNode* n = s.stack; n; n = n->parent) {
      n->enter_pos = -1;
      n->anchor_pos = -1;
    }
  }
  // The stack is left as it is and no while rule is tested, so the next line goes on from the same
  // state.
  if (content.size() > max_tokenized_line_bytes) {
    s.produce(s.stack, content.size() + 1);
    return s.tokens;
  }
  s.line.assign(content);
  // Patterns can match the newline, which is why the tokens cover one byte more than content.
  s.line += '\n';
  // A new serial for each line keeps scanners from reusing positions found on an earlier one.
  s.line_serial = next_line_serial();
  s.stack = s.tokenize_string(s.line, first, 0, s.stack, true);
  return s.tokens;
}

}  // namespace tolv::code_highlighter
