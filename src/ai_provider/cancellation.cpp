/*
 * Keeps the ids of cancelled requests in one set behind a lock, shared by the whole process. An id
 * stays until it is cleared or taken, so a cancellation may arrive before the request looks for
 * it.
 */
#include "ai_provider/cancellation.hpp"

#include <string>
#include <unordered_set>

#include "support/poison_lock.hpp"
#include "support/text.hpp"

namespace tolv::ai_provider {

namespace {

using IdSet = std::unordered_set<std::string>;

// The set is allocated once and never destroyed, so threads still running at process exit can use
// it.
PoisonLock<IdSet>& cancelled_ai_requests() {
  static auto* set = new PoisonLock<IdSet>("cancelled AI requests mutex poisoned", PoisonPolicy::KeepWorking);
  return *set;
}

}  // namespace

void add_ai_cancellation(std::string_view id) {
  // The page may send the id with surrounding white space; the running request knows it without.
  id = text::trim(id);
  if (id.empty()) return;
  auto set = cancelled_ai_requests().lock();
  if (set.poisoned()) return;
  set->emplace(id);
}

bool is_ai_request_cancelled(std::string_view id) {
  auto set = cancelled_ai_requests().lock();
  if (set.poisoned()) return false;
  return set->contains(std::string(id));
}

void clear_ai_cancellation(std::string_view id) {
  auto set = cancelled_ai_requests().lock();
  if (set.poisoned()) return;
  set->erase(std::string(id));
}

// Lookup and removal happen under one lock, so of two callers with the same id only one gets true.
bool take_ai_cancellation(std::string_view id) {
  if (text::is_blank(id)) return false;
  auto set = cancelled_ai_requests().lock();
  if (set.poisoned()) return false;
  return set->erase(std::string(id)) > 0;
}

}  // namespace tolv::ai_provider
