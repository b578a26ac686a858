#pragma once
// Highlighted markup of code blocks kept across renders: the page re-renders the whole document after each pause in
// typing, and most of its blocks are the same as last time. Keyed by the fence's language word and the code text;
// least recently used entries go first once the stored bytes pass the budget. Thread-safe.
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tolv::code_highlighter {

class HighlightMemo {
 public:
  explicit HighlightMemo(size_t budget_bytes) : budget_(budget_bytes) {}

  // Appends the remembered markup to `out` and answers true, or answers false and leaves `out` alone.
  bool append_to(std::string& out, std::string_view language, std::string_view code);
  // Remembers `markup` for the pair; an entry larger than a quarter of the budget is not kept.
  void remember(std::string_view language, std::string_view code, std::string_view markup);
  void clear();

  size_t stored_bytes() const;
  size_t entries() const;

 private:
  struct Entry {
    std::string key;  // language, NUL, code
    std::string markup;
    size_t bytes() const { return key.size() + markup.size() + overhead; }
  };
  static constexpr size_t overhead = 96;  // list node, map slot and string headers, roughly

  static std::string key_of(std::string_view language, std::string_view code);
  void evict_over_budget();  // under the lock

  size_t const budget_;
  mutable std::mutex mutex_;
  std::list<Entry> lru_;  // most recent first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // views into the entries' keys
  size_t bytes_ = 0;
};

// The process-wide memo the code-block highlighter uses.
HighlightMemo& highlight_memo();

}  // namespace tolv::code_highlighter
