#include "code_highlighter/highlight_memo.hpp"

namespace tolv::code_highlighter {

std::string HighlightMemo::key_of(std::string_view language, std::string_view code) {
  std::string key;
  key.reserve(language.size() + 1 + code.size());
  key.append(language);
  key += '\0';  // a language word never holds NUL, so the split is unambiguous
  key.append(code);
  return key;
}

bool HighlightMemo::append_to(std::string& out, std::string_view language, std::string_view code) {
  std::string key = key_of(language, code);
  std::lock_guard lock(mutex_);
  auto it = index_.find(key);
  if (it == index_.end()) return false;
  lru_.splice(lru_.begin(), lru_, it->second);
  out += it->second->markup;
  return true;
}

void HighlightMemo::remember(std::string_view language, std::string_view code, std::string_view markup) {
  Entry entry{key_of(language, code), std::string(markup)};
  if (entry.bytes() > budget_ / 4) return;
  std::lock_guard lock(mutex_);
  if (index_.contains(entry.key)) return;  // another thread got there first
  bytes_ += entry.bytes();
  lru_.push_front(std::move(entry));
  index_.emplace(lru_.front().key, lru_.begin());
  evict_over_budget();
}

void HighlightMemo::evict_over_budget() {
  while (bytes_ > budget_ && !lru_.empty()) {
    Entry const& last = lru_.back();
    bytes_ -= last.bytes();
    index_.erase(last.key);
    lru_.pop_back();
  }
}

void HighlightMemo::clear() {
  std::lock_guard lock(mutex_);
  index_.clear();
  lru_.clear();
  bytes_ = 0;
}

size_t HighlightMemo::stored_bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

size_t HighlightMemo::entries() const {
  std::lock_guard lock(mutex_);
  return lru_.size();
}

HighlightMemo& highlight_memo() {
  // Enough for every block of a few large open documents; the markup is about six times the code.
  static HighlightMemo memo(32u << 20);
  return memo;
}

}  // namespace tolv::code_highlighter
