#include "code_highlighter/tm_rule_scanner.hpp"

#include <oniguruma.h>

#include <bitset>
#include <cctype>
#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace tolv::code_highlighter::tm {

namespace {


// The bytes a match can start at, read from the pattern: a superset, so a line position whose byte is not in it
// needs no search. Bit 256 stands for the end of the text. Each piece of a pattern gives the bytes its non-empty
// matches start with (`consuming`) and the bytes at which it can match empty (`empty`, none when it cannot).
using ByteSet = std::bitset<257>;

class FirstBytes {
 public:
  explicit FirstBytes(std::string_view pattern) : p_(pattern) {}

  // Null when the pattern can start anywhere or uses something this reading does not follow.
  std::optional<ByteSet> read() {
    Piece whole = alternation();
    if (failed_ || i_ != p_.size()) return std::nullopt;
    ByteSet out = whole.consuming | whole.empty;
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

  Piece sequence() {
    Piece acc{ByteSet(), all()};
    bool const outer_want = want_;
    while (!failed_ && i_ < p_.size() && !at('|') && !at(')')) {
      want_ = outer_want && acc.empty.any();
      Piece next = quantified();
      acc.consuming |= acc.empty & next.consuming;
      acc.empty &= next.empty;
    }
    want_ = outer_want;
    return acc;
  }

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
    if (c == '*' || c == '+' || c == '?' || c == '{') return fail();
    // Spaces and '#' are literals: a pattern that turns on extended mode, (?x), is not read at all.
    auto u = static_cast<unsigned char>(c);
    size_t len = u < 0x80 ? 1 : u < 0xE0 ? 2 : u < 0xF0 ? 3 : 4;
    std::string_view text = p_.substr(i_, len);
    i_ += len;
    if (!want_) return Piece{};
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
      out = Piece{ByteSet(), inner.consuming | inner.empty};
    } else if (starts("?!") || starts("?<=") || starts("?<!")) {
      i_ += starts("?!") ? 2 : 3;
      want_ = false;
      group_body();
      out = zero_width();
    } else if (starts("?<") || starts("?'")) {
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
      if (letters == 0) return fail();
      if (at(')')) {
        ++i_;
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
    if (std::strchr("bBAGzZ", n)) {
      i_ += 2;
      return zero_width();
    }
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
    std::optional<ByteSet> s = probed(atom, icase_);
    if (!s) return fail();
    return Piece{*s, ByteSet()};
  }

  // The same few atoms (\s, \w, [A-Za-z_]) recur in every grammar: each is probed once per process.
  static std::optional<ByteSet> probed(std::string_view atom, bool icase) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::optional<ByteSet>> done;
    std::string key(atom);
    key += icase ? 'i' : '-';
    {
      std::lock_guard lock(mutex);
      if (auto it = done.find(key); it != done.end()) return it->second;
    }
    std::optional<ByteSet> out;
    OnigRegex reg = nullptr;
    OnigErrorInfo err;
    auto const* a = reinterpret_cast<OnigUChar const*>(atom.data());
    OnigOptionType opt = icase ? ONIG_OPTION_IGNORECASE : ONIG_OPTION_NONE;
    if (onig_new(&reg, a, a + atom.size(), opt, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &err) == ONIG_NORMAL) {
      ByteSet s;
      for (int b = 0; b < 0x80; ++b) {
        OnigUChar ch = static_cast<OnigUChar>(b);
        if (onig_match(reg, &ch, &ch + 1, &ch, nullptr, ONIG_OPTION_NONE) == 1) s.set(static_cast<size_t>(b));
      }
      onig_free(reg);
      for (int b = 0xC0; b < 0x100; ++b) s.set(static_cast<size_t>(b));
      out = s;
    }
    std::lock_guard lock(mutex);
    done.emplace(std::move(key), out);
    return out;
  }

  std::string_view p_;
  size_t i_ = 0;
  bool failed_ = false;
  bool icase_ = false;
  bool want_ = true;
};

}  // namespace

// One compiled pattern and what it is known to do on the current line: its leftmost match at or after `from`
// starts at `start` (captures in `region`), or, when `start` is -1, nothing matches from `from` up to `until` (to
// the end when `until` is past it). A later search on the same line skips the regexes whose answer still holds.
struct Regex {
  // What every search reads comes first, together: a scanner walks dozens of these per search.
  uint64_t line = 0;
  int from = 0;
  int start = -1;
  int until = 0;
  bool anchored = false;  // \A or \G: the answer depends on where the search starts, so it is never kept
  ByteSet const* first = nullptr;  // the bytes a match can start at, when they are known (shared, never freed)
  OnigRegex reg = nullptr;  // compiled on the first search that needs it: most patterns of a big grammar never are
  OnigRegion* region = nullptr;
  std::string source;
  Regex() = default;
  Regex(Regex const&) = delete;
  Regex& operator=(Regex const&) = delete;
  ~Regex() {
    if (region) onig_region_free(region, 1);
    if (reg) onig_free(reg);
  }
};

// The regexes are shared by the scanners of one thread (the same pattern appears in many rules' lists, and so do
// the answers); a pattern made from a begin match's captures belongs to its one scanner.
struct Scanner {
  std::vector<Regex*> regexes;
  // The same patterns with \A and \G made to fail, for the searches where neither may match (all but a few):
  // such a regex does not depend on where the search starts, so its answers can be kept like any other's.
  std::vector<Regex*> unanchored;
  std::vector<int> rule_ids;
  std::vector<std::unique_ptr<Regex>> owned;
};

namespace {

// The bytes a pattern can start at, read once per process: threads compile their own regexes from the same
// patterns.
ByteSet const* first_bytes_of(std::string const& source) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::optional<ByteSet>> done;  // nodes never move nor go
  {
    std::lock_guard lock(mutex);
    if (auto it = done.find(source); it != done.end()) return it->second ? &*it->second : nullptr;
  }
  std::optional<ByteSet> out = FirstBytes(source).read();
  std::lock_guard lock(mutex);
  auto it = done.emplace(source, out).first;
  return it->second ? &*it->second : nullptr;
}

// The pattern with every \A and \G outside a bracketed class replaced by a group that never matches.
std::string without_anchors(std::string const& source) {
  std::string out;
  out.reserve(source.size() + 16);
  int class_depth = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    char c = source[i];
    if (c == '\\' && i + 1 < source.size()) {
      char n = source[i + 1];
      if (class_depth == 0 && (n == 'A' || n == 'G')) {
        out += "(?!)";
      } else {
        out += c;
        out += n;
      }
      ++i;
      continue;
    }
    if (c == '[') {
      ++class_depth;
      out += c;
      // A `]` right after `[` or `[^` is a literal.
      if (i + 1 < source.size() && source[i + 1] == '^') out += source[++i];
      if (i + 1 < source.size() && source[i + 1] == ']') out += source[++i];
      continue;
    }
    if (c == ']' && class_depth > 0) --class_depth;
    out += c;
  }
  return out;
}

std::unique_ptr<Regex> make_regex(std::string const& source, bool anchored) {
  auto out = std::make_unique<Regex>();
  out->source = source;
  out->anchored = anchored;
  out->first = first_bytes_of(source);
  return out;
}

// False only when even the never-matching stand-in cannot be built.
bool compile(Regex& e) {
  OnigRegex reg = nullptr;
  OnigErrorInfo err;
  auto const* p = reinterpret_cast<OnigUChar const*>(e.source.data());
  int r = onig_new(&reg, p, p + e.source.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT,
                   &err);
  if (r != ONIG_NORMAL) {
    // A pattern Oniguruma rejects never matches rather than breaking the whole grammar.
    static char const never[] = "(?!)";
    auto const* q = reinterpret_cast<OnigUChar const*>(never);
    r = onig_new(&reg, q, q + sizeof never - 1, ONIG_OPTION_NONE, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &err);
    if (r != ONIG_NORMAL) return false;
  }
  e.region = onig_region_new();
  if (!e.region) {
    onig_free(reg);
    return false;
  }
  e.reg = reg;
  return true;
}

struct ThreadScanners {
  // Declared first so that it is destroyed after the scanners that borrow from it.
  std::unordered_map<std::string, std::unique_ptr<Regex>> regexes;
  std::unordered_map<uint64_t, std::unique_ptr<Scanner>> fixed;
  std::unordered_map<std::string, std::unique_ptr<Scanner>> resolved;
  uint64_t generation = 1;  // changes whenever scanners are dropped
  uint64_t line_serial = 0;  // tells the lines apart in the regexes' remembered answers

  Regex* shared_regex(std::string const& source, bool anchored) {
    auto it = regexes.find(source);
    if (it != regexes.end()) return it->second.get();
    auto r = make_regex(source, anchored);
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
      auto owned = make_regex(*item.source, item.anchored);
      reg = owned.get();
      if (reg) sc->owned.push_back(std::move(owned));
    } else {
      reg = ts.shared_regex(*item.source, item.anchored);
    }
    if (!reg) continue;
    Regex* plain = reg;
    if (item.anchored) {
      std::string stripped = without_anchors(*item.source);
      if (item.own) {
        auto owned = make_regex(stripped, false);
        plain = owned.get();
        sc->owned.push_back(std::move(owned));
      } else {
        plain = ts.shared_regex(stripped, false);
      }
      if (!plain) continue;
    }
    sc->regexes.push_back(reg);
    sc->unanchored.push_back(plain);
    sc->rule_ids.push_back(item.rule_id);
  }
  return sc;
}

constexpr size_t max_resolved_scanners = 256;

int utf8_length(OnigUChar lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

}  // namespace

uint64_t scanner_generation() { return thread_scanners().generation; }
uint64_t next_line_serial() { return ++thread_scanners().line_serial; }

Scanner* scanner_for(Grammar const& g, Rule const& r, std::string const* end_rule, bool for_while) {
  auto& ts = thread_scanners();
  bool dynamic = for_while ? r.last.has_back_refs : (r.kind == Kind::BeginEnd && r.last.has_back_refs);
  if (!dynamic) {
    uint64_t key = r.uid * 2 + (for_while ? 1 : 0);
    auto it = ts.fixed.find(key);
    if (it != ts.fixed.end()) return it->second.get();
    std::vector<ScanItem> items;
    if (for_while) {
      items.push_back({&r.last.source, while_rule_id, false, r.last.has_anchor});
    } else {
      for (RegexSource const* s : g.collected(r)) items.push_back({&s->source, s->rule_id, false, s->has_anchor});
      if (r.kind == Kind::BeginEnd) {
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
  std::string const& resolved = end_rule ? *end_rule : never_matches;
  std::string key = std::to_string(r.uid);
  key += for_while ? 'w' : 'e';
  key += resolved;
  auto it = ts.resolved.find(key);
  if (it != ts.resolved.end()) return it->second.get();
  if (ts.resolved.size() >= max_resolved_scanners) {
    ts.resolved.clear();
    ++ts.generation;
  }
  std::vector<ScanItem> items;
  if (for_while) {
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
bool search(Scanner* sc, std::string_view text, int pos, bool allow_a, bool allow_g, uint64_t line_serial,
            MatchResult& m) {
  size_t const n = sc->regexes.size();
  if (n == 0) return false;
  auto const* str = reinterpret_cast<OnigUChar const*>(text.data());
  auto const* end = str + text.size();
  auto const len = static_cast<int>(text.size());
  uint64_t const key = (line_serial << 16) | text.size();
  OnigOptionType opt = ONIG_OPTION_NONE;
  if (!allow_a) opt |= ONIG_OPTION_NOT_BEGIN_STRING;
  if (!allow_g) opt |= ONIG_OPTION_NOT_BEGIN_POSITION;
  std::vector<Regex*> const& regexes = allow_a || allow_g ? sc->regexes : sc->unanchored;
  size_t best = n;
  int best_start = INT_MAX;
  // Answers still ahead of `pos` first: they bound the searches that follow.
  for (size_t i = 0; i < n; ++i) {
    Regex const& e = *regexes[i];
    if (!e.anchored && e.line == key && e.from <= pos && e.start >= pos && e.start < best_start) {
      best = i;
      best_start = e.start;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (best_start == pos && i > best) break;  // nothing after the winner can start earlier
    Regex& e = *regexes[i];
    int from = pos;
    if (!e.anchored) {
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
      int c = from;
      while (c < len && !first[str[c]]) ++c;
      if (c == len && !first[256]) c = len + 1;
      if (!e.anchored) {
        e.until = c;
        if (c > len) continue;
        from = c;
      } else if (c > len || (best < n && c > best_start)) {
        continue;
      }
    }
    if (best < n && (from > best_start || (from == best_start && i > best))) continue;
    // Oniguruma takes a search range short of the end as the end of the text too, so a search either runs to the
    // end or is a match at the one position that could still win.
    bool one = best < n && from == best_start;
    if (!e.reg && !compile(e)) {
      e.anchored = false;  // remembered as matching nowhere on this line
      e.line = key;
      e.from = pos;
      e.start = -1;
      e.until = len + 1;
      continue;
    }
    int r = one ? onig_match(e.reg, str, end, str + from, e.region, opt)
                : onig_search(e.reg, str, end, str + from, end, e.region, opt);
    if (one && r >= 0) r = from;
    if (r >= 0) {
      if (!e.anchored) e.start = r;
      if (r < best_start || (r == best_start && i < best)) {
        best = i;
        best_start = r;
      }
    } else if (r == ONIG_MISMATCH && !e.anchored) {
      e.until = one ? (from < len ? from + utf8_length(str[from]) : len + 1) : len + 1;
    }
  }
  if (best == n) return false;
  OnigRegion const* region = regexes[best]->region;
  m.rule_id = sc->rule_ids[best];
  m.caps.resize(static_cast<size_t>(region->num_regs));
  for (int i = 0; i < region->num_regs; ++i) m.caps[static_cast<size_t>(i)] = Capture{region->beg[i], region->end[i]};
  return true;
}

}  // namespace tolv::code_highlighter::tm
